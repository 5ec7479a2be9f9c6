/**
 * The workspace steps that span several stores, seen from the page: undo on Ctrl/Cmd+Z and the
 * drift notice, and a session switch leaving nothing of the old session's document behind.
 */
import type { Page } from '@playwright/test';
import { addSampleDocument, expect, test } from '../support/fixtures';
import { refusals } from '../support/stubBackend';

const sessionRow = (page: Page, name: string) =>
	page.getByTestId('sessions-panel').getByRole('button', { name, exact: true });

async function openSession(page: Page, name: string): Promise<void> {
	await sessionRow(page, name).click();
	await expect(page.getByRole('banner')).toContainText(`/ ${name}`);
}

/** Clicks a document row and waits until its content has arrived. */
async function openDocument(page: Page, filename: string): Promise<void> {
	const content = page.waitForResponse((r) => /\/api\/documents\/[^/]+\/content$/.test(new URL(r.url()).pathname));
	await page.getByRole('button', { name: new RegExp(filename.replace('.', '\\.')) }).first().click();
	await content;
}

/** Fakes the page's clock, stopped: its timers fire only when the test lets time pass. */
async function stopClock(page: Page): Promise<void> {
	const start = new Date('2026-03-02T09:00:00Z').getTime();
	await page.clock.install({ time: start });
	await page.clock.pauseAt(start + 1000);
}

test.describe('undo', () => {
	test('Ctrl+Z with no document selected sends nothing', async ({ app, stub }) => {
		const session = stub.addSession('Contrats');
		addSampleDocument(stub, session.id);
		await app.open({ locale: 'en' });
		await openSession(app.page, 'Contrats');
		// Requests in the order the page starts them: an undo would come before the content below.
		const started: string[] = [];
		app.page.on('request', (r) => started.push(`${r.method()} ${new URL(r.url()).pathname}`));

		await app.page.keyboard.press('Control+z');
		await app.page.keyboard.press('Meta+z');
		await openDocument(app.page, 'bail.docx');

		expect(started.filter((r) => r.endsWith('/undo'))).toEqual([]);
		expect(started.some((r) => r.endsWith('/content'))).toBe(true);
		expect(stub.sent('undo')).toEqual([]);
	});

	test('Ctrl+Z undoes the last change of the open document and shows the content again', async ({ app, stub }) => {
		const session = stub.addSession('Contrats');
		const { doc } = addSampleDocument(stub, session.id);
		await app.open({ locale: 'en' });
		await openSession(app.page, 'Contrats');
		await openDocument(app.page, 'bail.docx');

		const reloaded = app.page.waitForResponse((r) => new URL(r.url()).pathname === `/api/documents/${doc.id}/content`);
		await app.page.keyboard.press('Control+z');
		await reloaded;
		expect(stub.sent('undo').map((r) => r.path)).toEqual([`/api/documents/${doc.id}/undo`]);
		await expect(app.page.getByTestId('drift-notice')).toBeHidden();
	});

	test('Ctrl+Z refused for drift shows the notice naming each pseudonym once, for 8 s', async ({ app, stub }) => {
		const session = stub.addSession('Contrats');
		const { doc } = addSampleDocument(stub, session.id);
		stub.refuse('undo', refusals.regenerationRefusedDrift(['PERSONNE_1', 'LIEU_1', 'PERSONNE_1'], doc.id));
		await stopClock(app.page);
		await app.open({ locale: 'en' });
		await openSession(app.page, 'Contrats');
		await openDocument(app.page, 'bail.docx');

		const notice = app.page.getByTestId('drift-notice');
		await app.page.keyboard.press('Control+z');
		await expect(notice).toContainText(
			'Change refused — this document contains occurrences of PERSONNE_1, LIEU_1 created by an earlier version of Brisel'
		);
		await app.page.clock.runFor(7900);
		await expect(notice).toBeVisible();
		await app.page.clock.runFor(200);
		await expect(notice).toBeHidden();
		// A refused undo changes nothing, so nothing is reloaded.
		expect(stub.seen('GET', /\/content$/)).toHaveLength(1);
	});
});

test.describe('session switch', () => {
	test('creating a session from the dialog clears what the viewer showed', async ({ app, stub }) => {
		const session = stub.addSession('Contrats');
		addSampleDocument(stub, session.id);
		await app.open({ locale: 'en' });
		await openSession(app.page, 'Contrats');
		await openDocument(app.page, 'bail.docx');
		const search = app.page.locator('[data-search-input]');
		await search.fill('Lyon');
		await expect(app.page.getByTestId('search-counter')).toBeVisible();

		await app.page.getByTestId('sessions-panel').getByRole('button', { name: 'New session' }).click();
		await app.page.getByRole('textbox', { name: 'Session name' }).fill('Nouvelle');
		await app.page.getByRole('button', { name: 'Create', exact: true }).click();
		// The dialog has a header of its own; the top bar is the only banner once it has closed.
		await expect(app.page.getByRole('dialog')).toHaveCount(0);
		await expect(app.page.getByRole('banner')).toContainText('/ Nouvelle');
		await expect(app.page.locator('.doc-viewer')).toHaveCount(0);

		// A document of the new session opens with an empty search, showing its own content.
		await app.page.locator('input[type="file"]').first().setInputFiles({
			name: 'notes.txt',
			mimeType: 'text/plain',
			buffer: Buffer.from('notes')
		});
		await openDocument(app.page, 'notes.txt');
		await expect(search).toHaveValue('');
		await expect(app.page.getByTestId('search-counter')).toBeHidden();
		await expect(app.page.locator('.doc-viewer')).toContainText('notes.txt');
		await expect(app.page.locator('.doc-viewer')).not.toContainText('Contrat de bail');
	});
});
