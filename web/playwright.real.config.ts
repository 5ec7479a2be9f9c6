import { defineConfig } from '@playwright/test';
import base from './playwright.config';

// Browser tests against the real brisel-server (BRISEL_SERVER_BIN), which serves the web-mode
// page build itself. One worker: each spec file starts its own server, and the machine's cores
// go to the server's processing rather than to several servers side by side.
export default defineConfig({
	...base,
	testDir: 'tests/e2e-real',
	testMatch: '*.real.spec.ts',
	globalSetup: './tests/e2e-real/globalSetup.ts',
	timeout: 120_000,
	workers: 1,
	fullyParallel: false
});
