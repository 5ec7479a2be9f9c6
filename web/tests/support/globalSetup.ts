/**
 * Builds the page (desktop mode) once before the browser tests, into its own folder so that it
 * never disturbs another build. BRISEL_E2E_SKIP_BUILD=1 reuses the last one.
 */

import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { e2eBuildDir, e2eKitDir } from './paths';

export default function globalSetup(): void {
	const out = e2eBuildDir();
	if (process.env.BRISEL_E2E_SKIP_BUILD === '1' && existsSync(join(out, 'index.html'))) return;
	try {
		// Quiet unless it fails: SvelteKit warns that tsconfig.json extends the default working
		// folder, which is right for every other build.
		execFileSync('npx', ['vite', 'build', '--logLevel', 'warn'], {
			stdio: 'pipe',
			env: { ...process.env, BRISEL_WEB_OUT: out, BRISEL_KIT_OUT: e2eKitDir() }
		});
	} catch (error) {
		const failure = error as { stdout?: Buffer; stderr?: Buffer };
		process.stderr.write(failure.stdout ?? '');
		process.stderr.write(failure.stderr ?? '');
		throw error;
	}
}
