import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { sveltekit } from '@sveltejs/kit/vite';
import { loadEnv, type Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

/**
 * The issue-report service's URL and attachment origin, from the program's configuration
 * (config/brisel.json, `report`); VITE_BRISEL_REPORT_URL and VITE_BRISEL_REPORT_ATTACHMENT_ORIGIN
 * override them (tests point them at a local stand-in).
 */
function reportService(mode: string): { url: string; attachmentOrigin: string } {
	const configPath = fileURLToPath(new URL('../config/brisel.json', import.meta.url));
	const report = JSON.parse(readFileSync(configPath, 'utf8')).report ?? {};
	const env = loadEnv(mode, process.cwd(), 'VITE_BRISEL_REPORT_');
	const url = env.VITE_BRISEL_REPORT_URL || report.url;
	const attachmentOrigin = env.VITE_BRISEL_REPORT_ATTACHMENT_ORIGIN || report.attachmentOrigin;
	if (typeof url !== 'string' || !url || typeof attachmentOrigin !== 'string' || !attachmentOrigin) {
		throw new Error(`${configPath}: report.url and report.attachmentOrigin must be set`);
	}
	return { url, attachmentOrigin };
}

/** What only the document viewer needs: its screen, its rendering and the libraries of these. */
const VIEWER_ONLY = /\/node_modules\/(?:marked|dompurify)\/|\/src\/lib\/(?:viewer|components\/viewer)\//;

/**
 * The page is built as one script and one stylesheet, which SvelteKit does by inlining every
 * dynamic import as well. This keeps the viewer's dynamic import as a chunk of its own, so that
 * it is fetched when a document first opens instead of on the first visit; everything else stays
 * in the one script.
 */
const lazyViewer: Plugin = {
	name: 'brisel-lazy-viewer',
	enforce: 'post',
	config: (_, env) =>
		env.isSsrBuild
			? {}
			: {
					build: {
						rollupOptions: {
							output: {
								inlineDynamicImports: false,
								manualChunks: (id: string) => (VIEWER_ONLY.test(id) ? undefined : 'bundle')
							}
						}
					}
				}
};

export default defineConfig(({ mode }) => {
	const report = reportService(mode);
	return {
		plugins: [sveltekit(), lazyViewer],
		define: {
			__BRISEL_REPORT_URL__: JSON.stringify(report.url),
			__BRISEL_REPORT_ATTACHMENT_ORIGIN__: JSON.stringify(report.attachmentOrigin)
		},
		test: {
			include: ['src/**/*.test.ts'],
			environment: 'node',
			setupFiles: ['src/lib/testing/nodeGlobals.ts']
		}
	};
});
