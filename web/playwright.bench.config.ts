import { defineConfig } from '@playwright/test';
import base from './playwright.config';

// The page's figures (bench/page.sh): one worker, so that runs do not compete for the CPU.
export default defineConfig({
	...base,
	testDir: 'tests/bench',
	testMatch: '*.bench.ts',
	workers: 1,
	fullyParallel: false,
	timeout: 300_000,
	reporter: 'line',
	// No trace: recording snapshots of a very large page would be timed with it.
	use: { ...base.use, trace: 'off' }
});
