/**
 * Builds the page once before the browser tests: desktop mode (most screens) and web mode (the
 * sign-in and setup screens and the sign-in gate). BRISEL_E2E_SKIP_BUILD=1 reuses the last ones.
 */

import { buildPage } from './buildPage';
import { e2eBuildDir, e2eWebBuildDir } from './paths';

export default function globalSetup(): void {
	buildPage(e2eBuildDir(), 'desktop');
	buildPage(e2eWebBuildDir(), 'web');
}
