/**
 * The viewer's figures in headless Chromium, for a document of 1 MB of Markdown with 5,000 entity
 * occurrences (largeDocument.ts). Medians of BENCH_RUNS runs (default 9):
 * - each step of the rendering (highlight, Markdown, block numbers, pictures, sanitise, entity
 *   elements) and the browser's share (the nodes put into the page and laid out), run on their
 *   own in a blank page;
 * - in the page itself: opening the document (content fetched from the stub backend, rendered,
 *   laid out) and switching the view mode (first switch of a content, then back to a mode
 *   already rendered); each until the first screen is shown, until the last slice is in, and
 *   the longest task meanwhile.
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

interface ViewChange {
	/** Until the document's content had come from the backend (0 when none was fetched). */
	fetched: number;
	/** Until the page had decoded and read that answer (2 MB of JSON: both texts and the entities). */
	parsed: number;
	/** Until the first nodes were in the view and laid out. */
	shown: number;
	/** Until the last slice of the document was in. */
	whole: number;
	/** The longest task the main thread ran meanwhile (the page answers nothing during one). */
	longestTask: number;
}

/** Runs `act` in the page and times the document view's change. */
async function timeViewChange(page: Page, act: string): Promise<ViewChange> {
	return page.evaluate(
		(selector) =>
			new Promise<ViewChange>((done, fail) => {
				setTimeout(() => fail(new Error(`no change of the document view after ${selector}`)), 120_000);
				const view = document.querySelector<HTMLElement>('.doc-viewer')!;
				let shown = 0;
				let longestTask = 0;
				const tasks = new PerformanceObserver((list) => {
					for (const entry of list.getEntries()) longestTask = Math.max(longestTask, entry.duration);
				});
				tasks.observe({ type: 'longtask' });
				const finish = () => {
					const whole = performance.now() - start;
					// Long tasks are reported after they end: one more turn collects the last.
					setTimeout(() => {
						for (const entry of tasks.takeRecords()) longestTask = Math.max(longestTask, entry.duration);
						tasks.disconnect();
						const fetches = performance
							.getEntriesByType('resource')
							.filter((entry) => entry.name.endsWith('/content') && entry.startTime >= start) as PerformanceResourceTiming[];
						const fetched = fetches.length > 0 ? fetches[fetches.length - 1].responseEnd - start : 0;
						const read = (window as unknown as { contentRead?: number }).contentRead ?? 0;
						const parsed = read > start ? read - start : 0;
						done({ fetched, parsed, shown, whole, longestTask });
					}, 50);
				};
				const observer = new MutationObserver(() => {
					if (shown === 0) {
						void document.body.offsetHeight;
						shown = performance.now() - start;
					}
					if (view.dataset.rendering === undefined) {
						observer.disconnect();
						finish();
					}
				});
				observer.observe(view, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-rendering'] });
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
	// When the page has read a document's content: the answer to .json() of its request.
	await page.addInitScript(() => {
		const json = Response.prototype.json;
		Response.prototype.json = async function () {
			const value = await json.call(this);
			if (this.url.endsWith('/content')) (window as unknown as { contentRead: number }).contentRead = performance.now();
			return value;
		};
	});
	await page.goto(`${stub.url}/`);
	await page.getByTestId('sessions-panel').getByRole('button', { name: 'Bench', exact: true }).click();
	// CSS selectors only from here: role queries walk the whole (very large) document.
	const row = (name: string) => `[data-testid="documents-panel"] [aria-label="${name}"]`;
	const tab = (index: number) => `.tabs button:nth-child(${index + 1})`;
	// The first opening also fetches the viewer's code; it is not counted.
	await page.locator(row('b.md')).click();
	await page.locator('.doc-viewer:not([data-rendering]) .pii-entity').first().waitFor();

	const figures: Record<'opened' | 'firstSwitch' | 'switchBack', ViewChange[]> = { opened: [], firstSwitch: [], switchBack: [] };
	for (let i = 0; i < RUNS; i++) {
		figures.opened.push(await timeViewChange(page, row(i % 2 === 0 ? 'a.md' : 'b.md')));
		figures.firstSwitch.push(await timeViewChange(page, tab(1)));
		figures.switchBack.push(await timeViewChange(page, tab(0)));
	}
	const column = (changes: ViewChange[], figure: keyof ViewChange) => ms(median(changes.map((c) => c[figure]))).padStart(10);
	const line = (label: string, changes: ViewChange[]) =>
		`  ${label.padEnd(52)}${column(changes, 'fetched')}${column(changes, 'parsed')}${column(changes, 'shown')}${column(changes, 'whole')}${column(changes, 'longestTask')}`;
	console.log(`\nIn the page, median of ${RUNS} (ms)                        fetched      read     shown     whole  longest task`);
	console.log(line('open the document in review mode', figures.opened));
	console.log(line('switch to anonymized, first time for this content', figures.firstSwitch));
	console.log(line('switch back to review (already rendered)', figures.switchBack));
	console.log('  goal: under 150 ms each. "fetched": the content has come from the stand-in backend; "read": the page');
	console.log('  has decoded and parsed it; "shown": the first screen is on it; "whole": the last slice is in.');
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
