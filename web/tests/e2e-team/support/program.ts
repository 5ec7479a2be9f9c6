/**
 * The native program from a built bundle (BRISEL_BUNDLE), run in a temporary HOME: it starts the
 * backend on 127.0.0.1:8741 and, once setup has written a Caddyfile, Caddy.
 */

import { spawn, spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, openSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { exited } from '../../support/childProcesses';
import { alive, statFields } from './processes';

export const BACKEND_URL = 'http://127.0.0.1:8741';

export interface Program {
	pid: number;
	/** "$HOME/Library/Application Support/BriselServer": the backend's data and Caddy's home. */
	dataDir: string;
	/** The program's log and its standard output and error, for a failure's message. */
	output(): string;
	/** The processes the program started that are still alive: pid → command line. */
	children(): Map<number, string>;
	/** Runs the bundle's brisel-server with `args` on the program's data; answers its status and output. */
	serverCommand(args: string[]): { status: number | null; output: string };
	/** SIGTERM; answers how the program ended (exit code or signal name), or null if it is still running after `ms`. */
	terminate(ms: number): Promise<number | string | null>;
	/** SIGKILL to the program and to every process it started (after a failure). */
	kill(): void;
}

/** Every live descendant of `root`, with its command line. */
function descendants(root: number): Map<number, string> {
	const parents = new Map<number, number>();
	for (const entry of readdirSync('/proc')) {
		const pid = Number(entry);
		if (!Number.isInteger(pid)) continue;
		const fields = statFields(pid);
		if (fields && fields[0] !== 'Z') parents.set(pid, Number(fields[1]));
	}
	const found = new Map<number, string>();
	let frontier = [root];
	while (frontier.length > 0) {
		const next: number[] = [];
		for (const [pid, parent] of parents) {
			if (!frontier.includes(parent) || found.has(pid)) continue;
			let command = '';
			try {
				command = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ').trim();
			} catch {
				continue;
			}
			found.set(pid, command);
			next.push(pid);
		}
		frontier = next;
	}
	return found;
}

const readOr = (path: string) => (existsSync(path) ? readFileSync(path, 'utf8') : '');

/** Starts the program of `bundle` with `root`/home as HOME; its output goes to files in `root`. */
export function startProgram(bundle: string, root: string): Program {
	const home = join(root, 'home');
	const runtime = join(root, 'run');
	mkdirSync(home, { recursive: true });
	// Its own control socket folder: another instance of the program elsewhere is not this one.
	mkdirSync(runtime, { recursive: true, mode: 0o700 });
	const env = {
		PATH: process.env.PATH ?? '/usr/bin:/bin',
		HOME: home,
		XDG_RUNTIME_DIR: runtime,
		BRISEL_NO_LAUNCH_AGENT: '1',
		BRISEL_NO_AUTO_UPDATE: '1'
	};
	const out = openSync(join(root, 'program.out'), 'a');
	const err = openSync(join(root, 'program.err'), 'a');
	const child = spawn(join(bundle, 'Contents', 'MacOS', 'brisel-desktop'), [], { env, stdio: ['ignore', out, err] });
	closeSync(out);
	closeSync(err);
	const pid = child.pid;
	if (pid === undefined) throw new Error(`cannot start the program of ${bundle}`);
	const dataDir = join(home, 'Library', 'Application Support', 'BriselServer');
	const logFile = join(home, 'Library', 'Logs', 'fr.brisel.server', 'Brisel Server.log');
	// Remembered while the program runs: its children outlive it when something goes wrong.
	const started = new Map<number, string>();
	const children = () => {
		for (const [id, command] of descendants(pid)) started.set(id, command);
		return new Map([...started].filter(([id]) => alive(id)));
	};

	return {
		pid,
		dataDir,
		output: () =>
			`--- log ---\n${readOr(logFile)}--- stdout ---\n${readOr(join(root, 'program.out'))}` +
			`--- stderr ---\n${readOr(join(root, 'program.err'))}`,
		children,
		serverCommand(args) {
			const server = join(bundle, 'Contents', 'Resources', 'brisel-server', 'brisel-server');
			const run = spawnSync(server, args, {
				env: { ...env, BRISEL_DATA_DIR: dataDir },
				encoding: 'utf8',
				timeout: 60_000
			});
			return { status: run.status, output: `${run.stdout ?? ''}${run.stderr ?? ''}${run.error ?? ''}` };
		},
		async terminate(ms) {
			children();
			child.kill('SIGTERM');
			if (!(await exited(child, ms))) return null;
			return child.exitCode ?? child.signalCode;
		},
		kill() {
			const leftovers = children();
			child.kill('SIGKILL');
			for (const id of leftovers.keys()) {
				try {
					process.kill(id, 'SIGKILL');
				} catch {
					// Ended meanwhile.
				}
			}
		}
	};
}

/** Waits until GET /health answers 200; fails with the program's output when it does not in `ms`. */
export async function waitForHealth(program: Program, ms: number): Promise<void> {
	const deadline = Date.now() + ms;
	while (Date.now() < deadline) {
		if (!alive(program.pid)) throw new Error(`the program ended before its backend answered:\n${program.output()}`);
		try {
			if ((await fetch(`${BACKEND_URL}/health`)).ok) return;
		} catch {
			// Not listening yet.
		}
		await new Promise((resolve) => setTimeout(resolve, 200));
	}
	throw new Error(`${BACKEND_URL}/health did not answer within ${ms} ms:\n${program.output()}`);
}
