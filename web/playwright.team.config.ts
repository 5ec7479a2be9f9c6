import { defineConfig } from '@playwright/test';
import base from './playwright.config';

// The whole team set-up end to end: the program from a built bundle (BRISEL_BUNDLE) with its
// backend and Caddy on this machine's ports 443, 80, 8741 and 2019, a mail sink, and two Chromiums.
// One worker and one test: the ports are the machine's.
export default defineConfig({
	...base,
	testDir: 'tests/e2e-team',
	testMatch: '*.team.spec.ts',
	globalSetup: undefined,
	timeout: 600_000,
	expect: { timeout: 30_000 },
	workers: 1,
	fullyParallel: false
});
