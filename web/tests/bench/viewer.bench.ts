/**
 * The viewer's figures in headless Chromium, for a document of 1 MB of Markdown with 5,000 entity
 * occurrences (largeDocument.ts). Medians of BENCH_RUNS runs (default 9):
 * - each step of the rendering (highlight, Markdown, block numbers, pictures, sanitise, entity
 *   elements) and the browser's share (the nodes put into the page and laid out), run on their
 *   own in a blank page;
 * - in the page itself: opening the document (content fetched from the stub backend, rendered,
 *   laid out) and switching the view mode (first switch of a content, then back to a mode
 *   already rendered).
 */

import { test, type Page } from '@playwright/test';
import { build } from 'esbuild';
import { resolve } from 'node:path';
import { StubBackend } from '../support/stubBackend';
import { routeToStub } from '../support/fixtures';
import { e2eBuildDir } from '../support/paths';
import { largeDocument } from './largeDocument';

const RUNS = Number(process.env.BENCH_RUNS || 9);

function median(values: number[]): number {
	const sorted = [...values].sort((a, b) => a - b);
	const mid = sorted.length >> 1;
	return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const ms = (n: number) => n.toFixed(1).padStart(7);

/** The rendering steps bundled for a blank page: `window.viewerBench(content, mode)` answers timings. */
async function pipelineScript(): Promise<string> {
	const harness = `
		import { renderDocument } from './src/lib/viewer/pipeline';
		window.viewerBench = (content, mode) => {
			const timings = {};
			const nodes = renderDocument(content, mode, null, timings);
			const view = document.querySelector('.doc-viewer');
			const start = performance.now();
			view.replaceChildren(nodes);
			void view.offsetHeight;
			timings.dom = performance.now() - start;
			return timings;
		};`;
	const bundled = await build({
		stdin: { contents: harness, resolveDir: resolve('.'), loader: 'ts' },
		bundle: true,
		format: 'iife',
		minify: true,
		write: false,
		logLevel: 'silent'
	});
	return bundled.outputFiles[0].text;
}

/** Enough of the viewer's look that the layout costs what it costs in the page. */
const VIEWER_LOOK = `
	.doc-viewer { max-width: 56rem; font-size: 15px; line-height: 1.7; font-family: sans-serif; }
	.pii-entity { background: color-mix(in srgb, var(--entity-color) 12%, transparent);
		border-bottom: 2px solid var(--entity-color); border-radius: 3px; padding: 0 2px; }
	.entity-label { font-size: 0.65em; font-weight: 700; text-transform: uppercase; vertical-align: super; }`;

async function stepFigures(page: Page): Promise<void> {
	const content = largeDocument();
	await page.setContent(`<style>${VIEWER_LOOK}</style><div class="doc-viewer"></div>`);
	await page.addScriptTag({ content: await pipelineScript() });
	console.log(`\nRendering steps, median of ${RUNS} (ms); ${content.original_md.length} characters, ${content.spans.length} entities`);
	console.log('  mode         highlight markdown   blocks pictures sanitise entities      dom    total');
	for (const mode of ['review', 'anonymized'] as const) {
		const runs: Record<string, number>[] = [];
		for (let i = 0; i < RUNS; i++) {
			runs.push(
				await page.evaluate(
					([c, m]) => (window as unknown as { viewerBench: (c: unknown, m: string) => Record<string, number> }).viewerBench(c, m),
					[content, mode] as const
				)
			);
		}
		const steps = ['highlight', 'markdown', 'blocks', 'pictures', 'sanitize', 'entities', 'dom'];
		const medians = steps.map((step) => median(runs.map((r) => r[step])));
		const total = median(runs.map((r) => steps.reduce((sum, step) => sum + r[step], 0)));
		console.log(`  ${mode.padEnd(11)} ${medians.map((v) => ms(v).padStart(9)).join('')}${ms(total).padStart(9)}`);
	}
}

/** Runs `act` in the page and answers the milliseconds until the document view changed and was laid out. */
async function timeViewChange(page: Page, act: string): Promise<number> {
	return page.evaluate(
		(selector) =>
			new Promise<number>((done, fail) => {
				setTimeout(() => fail(new Error(`no change of the document view after ${selector}`)), 120_000);
				const view = document.querySelector('.doc-viewer')!;
				const observer = new MutationObserver(() => {
					observer.disconnect();
					void document.body.offsetHeight;
					done(performance.now() - start);
				});
				observer.observe(view, { childList: true });
				const start = performance.now();
				(document.querySelector(selector) as HTMLElement).click();
			}),
		act
	);
}

async function pageFigures(page: Page, stub: StubBackend): Promise<void> {
	const session = stub.addSession('Bench');
	for (const name of ['a.md', 'b.md']) stub.addDocument(session.id, name, 'done', { content: largeDocument() });
	await routeToStub(page, stub);
	await page.addInitScript(() => localStorage.setItem('brisel-locale', 'en'));
	await page.goto(`${stub.url}/`);
	await page.getByTestId('sessions-panel').getByRole('button', { name: 'Bench', exact: true }).click();
	// CSS selectors only from here: role queries walk the whole (very large) document.
	const row = (name: string) => `[data-testid="documents-panel"] [aria-label="${name}"]`;
	const tab = (index: number) => `.tabs button:nth-child(${index + 1})`;
	// The first opening also fetches the viewer's code; it is not counted.
	await page.locator(row('b.md')).click();
	await page.locator('.doc-viewer .pii-entity').first().waitFor();

	const opened: number[] = [];
	const firstSwitch: number[] = [];
	const switchBack: number[] = [];
	for (let i = 0; i < RUNS; i++) {
		opened.push(await timeViewChange(page, row(i % 2 === 0 ? 'a.md' : 'b.md')));
		firstSwitch.push(await timeViewChange(page, tab(1)));
		switchBack.push(await timeViewChange(page, tab(0)));
	}
	console.log(`\nIn the page, median of ${RUNS} (ms)`);
	console.log(`  open the document in review mode (fetch, render, layout) ${ms(median(opened))}   (min ${ms(Math.min(...opened))})`);
	console.log(`  switch to anonymized, first time for this content         ${ms(median(firstSwitch))}   (min ${ms(Math.min(...firstSwitch))})`);
	console.log(`  switch back to review (already rendered)                  ${ms(median(switchBack))}   (min ${ms(Math.min(...switchBack))})`);
	console.log('  goal: under 150 ms each');
}

test('viewer figures', async ({ browser }) => {
	test.setTimeout(900_000);
	if (process.env.BENCH_PART !== 'page') {
		const blank = await browser.newPage();
		await stepFigures(blank);
		await blank.close();
	}

	const stub = await new StubBackend(resolve(e2eBuildDir())).start();
	const context = await browser.newContext();
	await pageFigures(await context.newPage(), stub);
	await context.close();
	await stub.close();
});
