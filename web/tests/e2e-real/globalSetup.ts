/**
 * Builds the web-mode page (what the real server serves) once before these tests, into its own
 * folder. Nothing is built when BRISEL_SERVER_BIN is unset (the tests skip);
 * BRISEL_E2E_SKIP_BUILD=1 reuses the last build.
 */

import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { realBuildDir, realKitDir } from './support/paths';
import { missingServer } from './support/realServer';

export default function globalSetup(): void {
	const missing = missingServer();
	if (missing) {
		process.stdout.write(`Skipping every test: ${missing}\n`);
		return;
	}
	const out = realBuildDir();
	if (process.env.BRISEL_E2E_SKIP_BUILD === '1' && existsSync(join(out, 'index.html'))) return;
	const env: NodeJS.ProcessEnv = { ...process.env, BRISEL_WEB_OUT: out, BRISEL_KIT_OUT: realKitDir() };
	// Without it the page calls its own origin: the server that serves it.
	delete env.VITE_BRISEL_API_BASE;
	try {
		execFileSync('npx', ['vite', 'build', '--mode', 'web', '--logLevel', 'warn'], { stdio: 'pipe', env });
	} catch (error) {
		const failure = error as { stdout?: Buffer; stderr?: Buffer };
		process.stderr.write(failure.stdout ?? '');
		process.stderr.write(failure.stderr ?? '');
		throw error;
	}
}
