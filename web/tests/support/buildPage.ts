/**
 * Builds the page for the browser tests, into its own folders so that it never disturbs another
 * build. Quiet unless it fails: SvelteKit warns that tsconfig.json extends the default working
 * folder, which is right for every other build.
 */

import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { kitDirFor } from './paths';

/** Builds into `out` in desktop or web mode; with BRISEL_E2E_SKIP_BUILD=1 an existing build is kept. */
export function buildPage(out: string, mode: 'desktop' | 'web'): void {
	if (process.env.BRISEL_E2E_SKIP_BUILD === '1' && existsSync(join(out, 'index.html'))) return;
	const env: NodeJS.ProcessEnv = { ...process.env, BRISEL_WEB_OUT: out, BRISEL_KIT_OUT: kitDirFor(out) };
	// In web mode the page then calls its own origin: the server that serves it.
	delete env.VITE_BRISEL_API_BASE;
	const modeArgs = mode === 'web' ? ['--mode', 'web'] : [];
	try {
		execFileSync('npx', ['vite', 'build', ...modeArgs, '--logLevel', 'warn'], { stdio: 'pipe', env });
	} catch (error) {
		const failure = error as { stdout?: Buffer; stderr?: Buffer };
		process.stderr.write(failure.stdout ?? '');
		process.stderr.write(failure.stderr ?? '');
		throw error;
	}
}
