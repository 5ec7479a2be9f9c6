/**
 * Builds the web-mode page (what the real server serves) once before these tests, into its own
 * folder. Nothing is built when BRISEL_SERVER_BIN is unset (the tests skip);
 * BRISEL_E2E_SKIP_BUILD=1 reuses the last build.
 */

import { buildPage } from '../support/buildPage';
import { realBuildDir } from './support/paths';
import { missingServer } from './support/realServer';

export default function globalSetup(): void {
	const missing = missingServer();
	if (missing) {
		process.stdout.write(`Skipping every test: ${missing}\n`);
		return;
	}
	buildPage(realBuildDir(), 'web');
}
