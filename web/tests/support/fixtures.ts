/**
 * The fixtures every browser test uses: `stub` (the stand-in backend, fresh state per test) and
 * `app` (opens the page with the backend and the report service routed to the stub, optionally
 * inside the fake shell, with a chosen language and stored settings).
 *
 * `test.use({ mode: 'web' })` serves the web-mode build instead, from http://localhost:{port}
 * (passkeys need a domain, not an address); that page calls the stub at its own origin.
 */

import { test as base, expect, type Page, type Route } from '@playwright/test';
import { resolve } from 'node:path';
import { StubBackend, type Id, type StubDocument, type StubEntity } from './stubBackend';
import { FakeShell, installShell, type FakeShellOptions } from './fakeShell';
import { e2eBuildDir, e2eWebBuildDir } from './paths';

/** Where the page calls the backend (desktop build) and the report service. */
const BACKEND = 'http://127.0.0.1:8741';
const REPORT_SERVICE = 'https://brisel.fr';
const REPORT_UPLOADS = 'https://brisel-reports.s3.fr-par.scw.cloud';

export interface OpenOptions {
	/** "en" or "fr": stored as the user's choice before the page starts. */
	locale?: 'en' | 'fr';
	/** Stored settings ("brisel-settings"), as a value to serialise or a raw text. */
	settings?: unknown;
	/** Run inside the fake window shell. */
	shell?: FakeShellOptions | true;
	/** Path to open; "/" by default. */
	path?: string;
	/** Wait until the backend answered and the session list arrived (default true). */
	waitReady?: boolean;
}

export interface App {
	page: Page;
	/** Where the page is served from: the stub's address, or its localhost name in web mode. */
	origin: string;
	/** Present when opened in the shell. */
	shell: FakeShell | null;
	open(options?: OpenOptions): Promise<App>;
	/** Console lines the page wrote, in order ("type: text"). */
	console: string[];
}

async function forward(stub: StubBackend, route: Route, from: string, prefix: string): Promise<void> {
	const request = route.request();
	const target = stub.url + prefix + request.url().slice(from.length);
	const headers = { ...request.headers() };
	delete headers['host'];
	const sent = ['GET', 'HEAD'].includes(request.method()) ? null : request.postDataBuffer();
	try {
		const answer = await fetch(target, {
			method: request.method(),
			headers,
			body: sent ? new Uint8Array(sent) : undefined,
			redirect: 'manual'
		});
		const body = Buffer.from(await answer.arrayBuffer());
		const answerHeaders: Record<string, string> = {};
		answer.headers.forEach((value, key) => (answerHeaders[key] = value));
		await route.fulfill({ status: answer.status, headers: answerHeaders, body });
	} catch {
		// The stub dropped the connection (or the page went away): a network failure for the page.
		await route.abort('connectionreset').catch(() => {});
	}
}

/** Sends the page's backend and report-service requests to the stub. */
export async function routeToStub(page: Page, stub: StubBackend): Promise<void> {
	// Same scheme: the browser itself sends the request on to the stub.
	await page.route(`${BACKEND}/**`, (route) => route.continue({ url: stub.url + route.request().url().slice(BACKEND.length) }));
	await page.route(`${REPORT_SERVICE}/**`, (route) => forward(stub, route, REPORT_SERVICE, '/__report'));
	await page.route(`${REPORT_UPLOADS}/**`, (route) => forward(stub, route, REPORT_UPLOADS, ''));
}

export type PageMode = 'desktop' | 'web';

export const test = base.extend<{ stub: StubBackend; app: App; mode: PageMode }, { stubServer: StubBackend }>({
	mode: ['desktop', { option: true }],

	stubServer: [
		async ({}, use) => {
			const stub = await new StubBackend(resolve(e2eBuildDir())).start();
			await use(stub);
			await stub.close();
		},
		{ scope: 'worker' }
	],

	stub: async ({ stubServer, mode }, use) => {
		stubServer.reset();
		stubServer.pageDir = mode === 'web' ? e2eWebBuildDir() : e2eBuildDir();
		await use(stubServer);
	},

	app: async ({ page, stub, mode }, use) => {
		const consoleLines: string[] = [];
		page.on('console', (m) => consoleLines.push(`${m.type()}: ${m.text()}`));
		page.on('pageerror', (e) => consoleLines.push(`pageerror: ${e.message}`));
		await routeToStub(page, stub);

		const app: App = {
			page,
			origin: mode === 'web' ? stub.url.replace('127.0.0.1', 'localhost') : stub.url,
			shell: null,
			console: consoleLines,
			async open(options: OpenOptions = {}) {
				if (options.shell) app.shell = await installShell(page, options.shell === true ? {} : options.shell);
				const stored: Record<string, string> = {};
				if (options.locale) stored['brisel-locale'] = options.locale;
				if (options.settings !== undefined) {
					stored['brisel-settings'] =
						typeof options.settings === 'string' ? options.settings : JSON.stringify(options.settings);
				}
				// Only the first document of the test gets these, so reloads see what the page stored.
				await page.addInitScript((values) => {
					if (sessionStorage.getItem('__e2e_seeded')) return;
					sessionStorage.setItem('__e2e_seeded', '1');
					for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
				}, stored);
				const waitReady = options.waitReady ?? true;
				const listed = waitReady
					? page.waitForResponse((r) => r.request().method() === 'GET' && new URL(r.url()).pathname === '/api/sessions')
					: null;
				await page.goto(app.origin + (options.path ?? '/'));
				if (listed) {
					await listed;
					await expect(page.getByTestId('sessions-panel')).toBeVisible();
				}
				return app;
			}
		};
		await use(app);
	}
});

export { expect };

/** The Markdown of the processed sample document: headings, a list, a table, "<" and "&", a picture. */
export const SAMPLE_SOURCE = [
	'# Contrat de bail',
	'',
	'Entre Jean Dupont, demeurant à Lyon, et la société Acme Conseil.',
	'',
	'- Téléphone : 06 12 34 56 78',
	'- Loyer < 900 € & charges comprises',
	'',
	'| Partie | Ville |',
	'| --- | --- |',
	'| Jean Dupont | Lyon |',
	'',
	'![scan](brisel-image://img-1)',
	'',
	'Fait à Lyon, le 3 mars 2024. Signé : Jean Dupont.'
].join('\n');

export interface SampleDocument {
	doc: StubDocument;
	person: StubEntity;
	city: StubEntity;
	company: StubEntity;
	phone: StubEntity;
}

/**
 * A processed document whose content has spans (a person three times, a city, a company, a phone
 * number) and one picture, a page shown as a picture, with a region of the person.
 */
export function addSampleDocument(stub: StubBackend, sessionId: Id, filename = 'bail.docx'): SampleDocument {
	const person = stub.addEntity(sessionId, 'PERSONNE', 'Jean Dupont');
	const city = stub.addEntity(sessionId, 'LIEU', 'Lyon');
	const company = stub.addEntity(sessionId, 'ORGANISATION', 'Acme Conseil');
	const phone = stub.addEntity(sessionId, 'TELEPHONE', '06 12 34 56 78');
	const doc = stub.addDocument(sessionId, filename, 'done', {
		source: SAMPLE_SOURCE,
		images: [
			{
				id: 'img-1',
				width: 400,
				height: 200,
				version: 1,
				is_page_flip: true,
				regions: [{ entityId: person.id, rects: [{ x: 40, y: 20, w: 120, h: 30 }] }]
			}
		]
	});
	return { doc, person, city, company, phone };
}
