import { defineConfig } from '@playwright/test';
import base from './playwright.config';

// The README's pictures of the workspace (scripts/screenshots.sh), not part of the test run.
export default defineConfig({
	...base,
	testDir: 'tests/screenshots',
	testMatch: '*.shot.ts',
	workers: 1,
	reporter: 'line'
});
