import { defineConfig } from '@playwright/test';

// Browser tests run in Debian's Chromium (no downloaded browser); CHROMIUM_PATH overrides it.
export default defineConfig({
	testDir: 'tests/e2e',
	globalSetup: './tests/support/globalSetup.ts',
	timeout: 60_000,
	expect: { timeout: 10_000 },
	fullyParallel: true,
	workers: process.env.CI ? 2 : undefined,
	retries: 0,
	reporter: process.env.CI ? 'list' : [['list']],
	use: {
		browserName: 'chromium',
		viewport: { width: 1280, height: 800 },
		launchOptions: {
			executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
			args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--disable-background-networking']
		},
		trace: 'retain-on-failure'
	}
});
