/**
 * The page's figures, printed side by side with a reference in the same browser:
 * - what a first visit to "/" downloads (JavaScript and CSS, gzip-compressed as a server would
 *   send them), the largest files first;
 * - the time from navigation to the sessions list shown, with the stub backend answering at
 *   once, against a static page that already holds the list in its HTML (the floor of a
 *   navigation in this browser). Medians of BENCH_RUNS runs (default 15), fresh context each.
 */

import { test, type Browser } from '@playwright/test';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import { StubBackend } from '../support/stubBackend';
import { routeToStub } from '../support/fixtures';
import { e2eBuildDir } from '../support/paths';

const RUNS = Number(process.env.BENCH_RUNS || 15);
const LIST_ROW = '[data-testid="session-row"]';

function median(values: number[]): number {
	const sorted = [...values].sort((a, b) => a - b);
	const mid = sorted.length >> 1;
	return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/** Milliseconds from navigation start until `selector` first matches, measured in the page. */
async function timeToShown(browser: Browser, url: string, selector: string, stub?: StubBackend): Promise<number> {
	const context = await browser.newContext();
	const page = await context.newPage();
	if (stub) await routeToStub(page, stub);
	await page.addInitScript((sel) => {
		const seen = () => {
			if (!document.querySelector(sel)) return false;
			(window as any).__shownAt = performance.now();
			return true;
		};
		new MutationObserver((_, observer) => seen() && observer.disconnect()).observe(document, {
			childList: true,
			subtree: true
		});
	}, selector);
	await page.goto(url);
	await page.waitForFunction(() => (window as any).__shownAt !== undefined);
	const ms = await page.evaluate(() => (window as any).__shownAt as number);
	await context.close();
	return ms;
}

/**
 * The stub on the backend's own port when it is free, so that no request goes through the
 * browser's interception; else on any port with the page's backend calls routed to it.
 */
async function startStub(): Promise<{ stub: StubBackend; routed: boolean }> {
	try {
		return { stub: await new StubBackend(resolve(e2eBuildDir())).start(8741), routed: false };
	} catch {
		return { stub: await new StubBackend(resolve(e2eBuildDir())).start(), routed: true };
	}
}

test('page figures', async ({ browser }) => {
	const { stub, routed } = await startStub();
	const route = routed ? stub : undefined;
	console.log(routed ? '\n(port 8741 taken: backend calls go through request interception)' : '\n(stub backend on 127.0.0.1:8741)');
	for (const name of ['Contrats 2026', 'Dossier RH', 'Courriers']) stub.addSession(name);

	// First visit: every script and stylesheet the page loads until the list shows.
	const context = await browser.newContext();
	const page = await context.newPage();
	if (route) await routeToStub(page, route);
	const files: { url: string; type: string; raw: number; gzip: number }[] = [];
	const pending: Promise<void>[] = [];
	page.on('response', (response) => {
		const type = response.request().resourceType();
		if (type !== 'script' && type !== 'stylesheet') return;
		pending.push(
			response.body().then((body) => {
				files.push({ url: new URL(response.url()).pathname, type, raw: body.length, gzip: gzipSync(body).length });
			})
		);
	});
	await page.goto(`${stub.url}/`);
	await page.locator(LIST_ROW).first().waitFor();
	await page.waitForLoadState('networkidle');
	await Promise.all(pending);
	await context.close();

	const kb = (n: number) => (n / 1024).toFixed(1).padStart(7);
	const sum = (type?: string) => files.filter((f) => !type || f.type === type).reduce((a, f) => a + f.gzip, 0);
	console.log('\nFirst visit to "/": JavaScript and CSS, gzip (KiB)');
	console.log(`  JavaScript ${kb(sum('script'))}  in ${files.filter((f) => f.type === 'script').length} files`);
	console.log(`  CSS        ${kb(sum('stylesheet'))}  in ${files.filter((f) => f.type === 'stylesheet').length} files`);
	console.log(`  total      ${kb(sum())}  goal  ${kb(100 * 1024)}  ratio ${(sum() / (100 * 1024)).toFixed(2)}`);
	console.log('  largest:');
	for (const f of [...files].sort((a, b) => b.gzip - a.gzip).slice(0, 6)) {
		console.log(`    ${kb(f.gzip)} gzip ${kb(f.raw)} raw  ${f.url}`);
	}

	// Time to the sessions list, against a static page holding the same list.
	const staticDir = mkdtempSync(join(tmpdir(), 'brisel-bench-'));
	writeFileSync(
		join(staticDir, 'index.html'),
		'<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>Brisel</title></head><body>' +
			'<ul><li data-testid="session-row">Contrats 2026</li><li>Dossier RH</li><li>Courriers</li></ul></body></html>'
	);
	const reference = await new StubBackend(staticDir).start();
	const ours: number[] = [];
	const floor: number[] = [];
	for (let i = 0; i < RUNS; i++) {
		ours.push(await timeToShown(browser, `${stub.url}/`, LIST_ROW, route));
		floor.push(await timeToShown(browser, `${reference.url}/`, LIST_ROW));
	}
	const m = median(ours);
	const f = median(floor);
	console.log(`\nNavigation to the sessions list shown, median of ${RUNS} (ms)`);
	console.log(`  brisel page   ${m.toFixed(1).padStart(7)}   (min ${Math.min(...ours).toFixed(1)}, max ${Math.max(...ours).toFixed(1)})`);
	console.log(`  static page   ${f.toFixed(1).padStart(7)}   (min ${Math.min(...floor).toFixed(1)}, max ${Math.max(...floor).toFixed(1)})`);
	console.log(`  ratio         ${(m / f).toFixed(2).padStart(7)}`);
	await reference.close();
	await stub.close();
});
