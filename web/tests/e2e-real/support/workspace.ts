/**
 * What the tests of this folder share: the real server per spec file (started before its first
 * test, stopped after its last), opening the page it serves, and the user's steps that every
 * test takes (create a session, upload through the file chooser, export).
 */

import { test, expect, type Download, type Page } from '@playwright/test';
import { readFile } from 'node:fs/promises';
import { missingServer, startRealServer, type RealServer } from './realServer';

/**
 * Skips the file without a server binary; otherwise starts the server before the file's first
 * test and stops it after the last, checking that it stopped cleanly. Answers a getter.
 */
export function useRealServer(): () => RealServer {
	const missing = missingServer();
	test.skip(missing !== null, missing ?? '');
	let server: RealServer | null = null;
	test.beforeAll(async () => {
		test.setTimeout(180_000);
		server = await startRealServer();
	});
	test.afterAll(async () => {
		if (!server) return;
		const output = server.output();
		const code = await server.stop();
		server = null;
		expect(code, `brisel-server did not stop cleanly on SIGTERM:\n${output}`).toBe(0);
	});
	return () => {
		if (!server) throw new Error('the server is not running');
		return server;
	};
}

/**
 * Opens the page the server serves, in English, as this machine before setup (no sign-in), and waits for the sessions list. Answers the
 * addresses of every request the page made from then on (http and https only).
 */
export async function openWorkspace(page: Page, server: RealServer): Promise<string[]> {
	const requests: string[] = [];
	page.on('request', (request) => {
		if (/^https?:/.test(request.url())) requests.push(request.url());
	});
	await page.addInitScript(() => {
		if (!localStorage.getItem('brisel-locale')) localStorage.setItem('brisel-locale', 'en');
	});
	const listed = page.waitForResponse(
		(r) => r.request().method() === 'GET' && new URL(r.url()).pathname === '/api/sessions' && r.ok()
	);
	await page.goto(`${server.url}/`);
	await listed;
	await expect(page.getByTestId('sessions-panel')).toBeVisible();
	return requests;
}

export const sessionRow = (page: Page, name: string) =>
	page.getByTestId('sessions-panel').getByRole('button', { name, exact: true });
export const documentRow = (page: Page, name: string) =>
	page.getByTestId('documents-panel').getByRole('button', { name, exact: true });

export interface Session {
	id: string;
	name: string;
	pseudonym_prefixes: Record<string, string>;
}

/** Creates a session through the dialog; it becomes the active one. Answers it as the server made it. */
export async function createSession(page: Page, name: string): Promise<Session> {
	await page.getByRole('button', { name: 'New session' }).click();
	const dialog = page.getByRole('dialog', { name: 'New session' });
	await dialog.getByPlaceholder('Session name').fill(name);
	const created = page.waitForResponse(
		(r) => r.request().method() === 'POST' && new URL(r.url()).pathname === '/api/sessions'
	);
	await dialog.getByRole('button', { name: 'Create' }).click();
	const answer = await created;
	expect(answer.status(), await answer.text()).toBe(201);
	const session = (await answer.json()) as Session;
	// The prefixes the page asked for (the user's settings) are the session's.
	expect(session.pseudonym_prefixes).toEqual(answer.request().postDataJSON().pseudonym_prefixes ?? {});
	await expect(dialog).toHaveCount(0);
	await expect(page.getByRole('banner')).toContainText(`/ ${name}`);
	return session;
}

export interface TextFile {
	name: string;
	text: string;
	mimeType?: string;
}

/** Uploads files as a user does: the panel's upload button, then the browser's file chooser. */
export async function uploadFiles(page: Page, files: TextFile[]): Promise<void> {
	const chooser = page.waitForEvent('filechooser');
	await page.getByTestId('documents-panel').getByRole('button', { name: 'Upload documents' }).click();
	await (await chooser).setFiles(
		files.map((f) => ({ name: f.name, mimeType: f.mimeType ?? 'text/plain', buffer: Buffer.from(f.text, 'utf8') }))
	);
}

/** Waits until the documents panel shows the document with that status. */
export async function expectStatus(page: Page, name: string, status: 'done' | 'error'): Promise<void> {
	await expect(documentRow(page, name).locator('[data-status]')).toHaveAttribute('data-status', status, { timeout: 60_000 });
}

export interface Span {
	id: number;
	entity_type: string;
	original_text: string;
	pseudonym: string;
}

export interface Content {
	filename: string;
	original_md: string;
	anonymized_md: string;
	spans: Span[];
}

/** Opens a document from the documents panel; answers the content the page received for it. */
export async function openDocument(page: Page, name: string): Promise<Content> {
	const answer = page.waitForResponse(
		(r) => r.request().method() === 'GET' && /^\/api\/documents\/[^/]+\/content$/.test(new URL(r.url()).pathname)
	);
	await documentRow(page, name).click();
	const response = await answer;
	expect(response.status()).toBe(200);
	return (await response.json()) as Content;
}

/** Exports through the top bar's menu; answers the download's name and bytes. */
export async function exportDownload(
	page: Page,
	options: { wholeSession: boolean; format: 'Markdown' | 'original format' }
): Promise<{ name: string; bytes: Buffer }> {
	await page.getByRole('button', { name: 'Export', exact: true }).click();
	const menu = page.locator('[data-export-menu]');
	await menu.getByRole('checkbox', { name: 'Export the whole session' }).setChecked(options.wholeSession);
	const download: Promise<Download> = page.waitForEvent('download');
	await menu.getByRole('button', { name: `Export ${options.format === 'Markdown' ? 'as' : 'in'} ${options.format}` }).click();
	const file = await download;
	const failure = await file.failure();
	expect(failure, 'the download failed').toBeNull();
	return { name: file.suggestedFilename(), bytes: await readFile((await file.path())!) };
}
