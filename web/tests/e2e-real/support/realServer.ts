/**
 * Starts the real brisel-server (BRISEL_SERVER_BIN) serving the web-mode page build, on a free
 * loopback port with a data folder of its own, and stops it again.
 */

import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { exited, freeLoopbackPort } from '../../support/childProcesses';
import { realBuildDir } from './paths';

/** Why the tests of this folder cannot run here, or null when they can. */
export function missingServer(): string | null {
	const bin = process.env.BRISEL_SERVER_BIN;
	if (!bin) {
		return 'BRISEL_SERVER_BIN is not set: build the brisel-server target and set it to the binary to run these tests';
	}
	return null;
}

export interface RealServer {
	/** "http://127.0.0.1:PORT", the page's origin and the backend's. */
	url: string;
	dataDir: string;
	/** What the server wrote so far, stdout and stderr interleaved. */
	output(): string;
	/** SIGTERM, then waits for the exit; answers the exit code (null when it had to be killed). */
	stop(): Promise<number | null>;
}

/** Waits until /health answers with the analyzer ready; fails with the server's output otherwise. */
async function waitReady(url: string, child: ChildProcess, output: () => string, ms: number): Promise<void> {
	const deadline = Date.now() + ms;
	while (Date.now() < deadline) {
		if (child.exitCode !== null || child.signalCode !== null) {
			throw new Error(`brisel-server exited (${child.exitCode ?? child.signalCode}) before it was ready:\n${output()}`);
		}
		try {
			const answer = await fetch(`${url}/health`);
			if (answer.ok && (await answer.json()).analyzer_ready === true) return;
		} catch {
			// Not listening yet.
		}
		await new Promise((resolve) => setTimeout(resolve, 100));
	}
	throw new Error(`brisel-server was not ready after ${ms} ms:\n${output()}`);
}

export async function startRealServer(): Promise<RealServer> {
	const bin = process.env.BRISEL_SERVER_BIN as string;
	if (!existsSync(bin)) throw new Error(`BRISEL_SERVER_BIN=${bin}: no such file`);
	const staticDir = realBuildDir();
	if (!existsSync(join(staticDir, 'index.html'))) throw new Error(`${staticDir} holds no page build`);

	const dataDir = await mkdtemp(join(tmpdir(), 'brisel-e2e-real-'));
	const port = await freeLoopbackPort();
	const url = `http://127.0.0.1:${port}`;
	const child = spawn(bin, [], {
		env: {
			PATH: process.env.PATH ?? '/usr/bin:/bin',
			HOME: dataDir,
			BRISEL_HOST: '127.0.0.1',
			BRISEL_PORT: String(port),
			BRISEL_DATA_DIR: join(dataDir, 'data'),
			BRISEL_WEB_MODE: '1',
			BRISEL_STATIC_DIR: staticDir
		},
		stdio: ['ignore', 'pipe', 'pipe']
	});
	let text = '';
	child.stdout!.on('data', (chunk: Buffer) => (text += chunk.toString()));
	child.stderr!.on('data', (chunk: Buffer) => (text += chunk.toString()));
	const output = () => text;

	const stop = async (): Promise<number | null> => {
		if (child.exitCode === null && child.signalCode === null) {
			child.kill('SIGTERM');
			if (!(await exited(child, 15_000))) {
				child.kill('SIGKILL');
				await exited(child, 5_000);
				await rm(dataDir, { recursive: true, force: true });
				return null;
			}
		}
		await rm(dataDir, { recursive: true, force: true });
		return child.exitCode;
	};

	try {
		await waitReady(url, child, output, 120_000);
	} catch (error) {
		await stop();
		throw error;
	}
	return { url, dataDir, output, stop };
}
