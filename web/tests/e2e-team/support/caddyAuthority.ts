/**
 * Caddy's internal certificate authority ("tls internal"), read from its data folder, and requests
 * to the public address through Caddy that trust that authority alone — never this machine's store.
 */

import { createHash, X509Certificate } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { request } from 'node:https';
import type { LookupFunction } from 'node:net';
import { join } from 'node:path';

/** Where Caddy keeps its local authority, given the program's data folder. */
export function authorityDir(dataDir: string): string {
	return join(dataDir, 'caddy-home', 'caddy', 'pki', 'authorities', 'local');
}

/** Base64 of the SHA-256 of a certificate's SubjectPublicKeyInfo: the form Chromium's SPKI list takes. */
export function spkiHash(pem: string): string {
	const der = new X509Certificate(pem).publicKey.export({ type: 'spki', format: 'der' });
	return createHash('sha256').update(der).digest('base64');
}

/** Every name resolves to 127.0.0.1, so the public host reaches this machine's Caddy without DNS. */
const toLoopback = ((_host: string, options: { all?: boolean }, done: (...args: unknown[]) => void) => {
	if (options?.all) done(null, [{ address: '127.0.0.1', family: 4 }]);
	else done(null, '127.0.0.1', 4);
}) as unknown as LookupFunction;

/** GET `url` (https) trusting only `rootPem`; answers the status, or the failure as an Error. */
export function httpsStatus(url: string, rootPem: string, ms = 5_000): Promise<number> {
	return new Promise((resolve, reject) => {
		const call = request(url, { method: 'GET', ca: rootPem, lookup: toLoopback, agent: false, timeout: ms }, (answer) => {
			answer.resume();
			answer.once('end', () => resolve(answer.statusCode ?? 0));
		});
		call.once('timeout', () => call.destroy(new Error(`no answer within ${ms} ms`)));
		call.once('error', reject);
		call.end();
	});
}

/**
 * Polls `url` until it answers 200 over https verified by the root certificate of the authority in
 * `dataDir` (read once Caddy has written it). Answers when that happened (Date.now()); fails after
 * `ms` with the last failure.
 */
export async function waitForHttps(url: string, dataDir: string, ms: number): Promise<number> {
	const rootFile = join(authorityDir(dataDir), 'root.crt');
	const deadline = Date.now() + ms;
	let last = `${rootFile} not written`;
	while (Date.now() < deadline) {
		if (existsSync(rootFile)) {
			try {
				const status = await httpsStatus(url, readFileSync(rootFile, 'utf8'));
				if (status === 200) return Date.now();
				last = `status ${status}`;
			} catch (error) {
				last = String(error);
			}
		}
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
	throw new Error(`${url} did not answer 200 over https within ${ms} ms (last: ${last})`);
}
