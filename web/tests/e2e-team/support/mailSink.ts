/**
 * The project's SMTP sink (backend/tests/support/mail_sink.py, aiosmtpd): a real mail server on a
 * loopback port that leaves every message it accepts in a folder, and reading those messages.
 */

import { spawn } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { exited, freeLoopbackPort } from '../../support/childProcesses';

const SINK_SCRIPT = resolve('../backend/tests/support/mail_sink.py');
// Debian's Python, which has aiosmtpd; another python3 on PATH may not.
const PYTHON = '/usr/bin/python3';

export interface Mail {
	/** The envelope's recipients, as the sink recorded them. */
	to: string;
	headers: string;
	/** The body, transfer encoding undone. */
	body: string;
}

export interface MailSink {
	port: number;
	pid: number;
	/** Every message received so far, oldest first. */
	mails(): Mail[];
	/** Waits for a message to `address` beyond the first `seen` ones to it; fails after `ms`. */
	waitForMail(address: string, seen: number, ms: number): Promise<Mail>;
	/** SIGTERM, then waits for the exit. */
	stop(): Promise<void>;
}

/** Undoes quoted-printable: soft line breaks and "=XX" bytes, read as UTF-8. */
export function decodeQuotedPrintable(text: string): string {
	const joined = text.replace(/=\r?\n/g, '');
	const bytes: number[] = [];
	for (let i = 0; i < joined.length; i++) {
		const escape = /^=([0-9A-Fa-f]{2})/.exec(joined.slice(i, i + 3));
		if (escape) {
			bytes.push(parseInt(escape[1], 16));
			i += 2;
		} else {
			bytes.push(...Buffer.from(joined[i], 'utf8'));
		}
	}
	return Buffer.from(bytes).toString('utf8');
}

export function readMail(raw: string): Mail {
	const split = raw.search(/\r?\n\r?\n/);
	const headers = split < 0 ? raw : raw.slice(0, split);
	const rest = split < 0 ? '' : raw.slice(split).replace(/^\r?\n\r?\n/, '');
	const to = /^X-Envelope-To: (.*)$/im.exec(headers)?.[1].trim() ?? '';
	const quoted = /^Content-Transfer-Encoding:\s*quoted-printable/im.test(headers);
	return { to, headers, body: quoted ? decodeQuotedPrintable(rest) : rest };
}

export async function startMailSink(folder: string): Promise<MailSink> {
	mkdirSync(folder, { recursive: true });
	const port = await freeLoopbackPort();
	const child = spawn(PYTHON, [SINK_SCRIPT, '--port', String(port), '--dir', folder], { stdio: ['ignore', 'pipe', 'pipe'] });
	let output = '';
	child.stderr!.on('data', (chunk: Buffer) => (output += chunk.toString()));
	await new Promise<void>((ready, fail) => {
		const timer = setTimeout(() => fail(new Error(`the mail sink did not say "ready" within 30 s:\n${output}`)), 30_000);
		child.stdout!.on('data', (chunk: Buffer) => {
			output += chunk.toString();
			if (output.includes('ready')) {
				clearTimeout(timer);
				ready();
			}
		});
		child.once('exit', (code) => {
			clearTimeout(timer);
			fail(new Error(`the mail sink ended (${code}) before it was ready:\n${output}`));
		});
	});

	const mails = () =>
		readdirSync(folder)
			.filter((name) => name.endsWith('.eml'))
			.sort()
			.map((name) => readMail(readFileSync(join(folder, name), 'utf8')));

	return {
		port,
		pid: child.pid!,
		mails,
		async waitForMail(address, seen, ms) {
			const deadline = Date.now() + ms;
			for (;;) {
				const theirs = mails().filter((mail) => mail.to === address);
				if (theirs.length > seen) return theirs[seen];
				if (Date.now() >= deadline) throw new Error(`no new mail to ${address} within ${ms} ms`);
				await new Promise((resolve) => setTimeout(resolve, 50));
			}
		},
		async stop() {
			child.kill('SIGTERM');
			if (!(await exited(child, 10_000))) {
				child.kill('SIGKILL');
				await exited(child, 5_000);
			}
		}
	};
}

/** The sign-in link a message carries for `origin`. */
export function signInLinkIn(mail: Mail, origin: string): string {
	const escaped = origin.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
	const link = new RegExp(`${escaped}/auth/callback\\?token=[A-Za-z0-9_-]+`).exec(mail.body)?.[0];
	if (!link) throw new Error(`no sign-in link for ${origin} in the mail:\n${mail.headers}\n\n${mail.body}`);
	return link;
}
