/**
 * Correcting the detection from the viewer: the entity popup (its questions, refusals and lost
 * connections), the selection menu, the hover card and the page-restore dialog, against the stub.
 */
import type { Page } from '@playwright/test';
import { refusals, type StubBackend } from '../support/stubBackend';
import { addSampleDocument, test, expect, type App } from '../support/fixtures';

const DRIFT_TEXT = (pseudonyms: string) =>
	`Change refused — this document contains occurrences of ${pseudonyms} created by an earlier version of Brisel, which can no longer be verified. Nothing was changed.`;

const documentText = (page: Page) => page.locator('.doc-viewer');
const entity = (page: Page, id: number) => page.locator(`.doc-viewer .pii-entity[data-mapping-id="${id}"]`).first();
const popup = (page: Page) => page.getByTestId('entity-popup');

/** Opens the page on a session holding `files` (the sample document first) and shows `name`. */
async function openDocument(app: App, stub: StubBackend, name = 'bail.docx', extra: (sessionId: number | string) => void = () => {}) {
	const session = stub.addSession('Dossier Dupont');
	const sample = addSampleDocument(stub, session.id);
	extra(session.id);
	await app.open({ locale: 'en' });
	const { page } = app;
	await page.getByTestId('sessions-panel').getByRole('button', { name: 'Dossier Dupont', exact: true }).click();
	await page.getByTestId('documents-panel').getByRole('button', { name, exact: true }).click();
	await expect(documentText(page)).toBeVisible();
	return { ...sample, sessionId: session.id };
}

/** Selects characters [start, end) of the first text node of the document that holds `text`. */
async function selectInText(page: Page, text: string, start: number, end: number): Promise<{ x: number; y: number }> {
	return page.evaluate(
		({ text, start, end }) => {
			const root = document.querySelector('.doc-viewer')!;
			const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
			for (let node = walker.nextNode(); node; node = walker.nextNode()) {
				const at = node.textContent!.indexOf(text);
				if (at < 0) continue;
				const range = document.createRange();
				range.setStart(node, at + start);
				range.setEnd(node, at + end);
				const selection = window.getSelection()!;
				selection.removeAllRanges();
				selection.addRange(range);
				const box = range.getBoundingClientRect();
				return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
			}
			throw new Error(`no text node holds ${text}`);
		},
		{ text, start, end }
	);
}

async function rightClickSelection(page: Page, text: string, start: number, end: number): Promise<void> {
	const { x, y } = await selectInText(page, text, start, end);
	await page.mouse.click(x, y, { button: 'right' });
}

test.describe('entity popup', () => {
	test('hovering shows the card; a click opens the popup in its first state', async ({ app, stub }) => {
		const { person } = await openDocument(app, stub);
		const { page } = app;
		await entity(page, person.id).hover();
		const card = page.getByTestId('hover-card');
		await expect(card).toContainText('PERSONNE');
		await expect(card).toContainText('Original Jean Dupont');
		await expect(card).toContainText(`Pseudonym ${person.pseudonym}`);

		await entity(page, person.id).click();
		await expect(card).toHaveCount(0);
		await expect(popup(page)).toBeVisible();
		await expect(popup(page)).toContainText('Jean Dupont');
		await expect(popup(page).getByRole('button', { name: 'De-anonymize' })).toBeVisible();
		await popup(page).getByRole('button', { name: 'Close' }).click();
		await expect(popup(page)).toHaveCount(0);
	});

	test('a pseudonym already in use asks to merge; confirming sends the change again with the merge', async ({ app, stub }) => {
		const { person, sessionId } = await openDocument(app, stub, 'bail.docx', (id) =>
			stub.addEntity(id, 'PERSONNE', 'Marie Curie', { pseudonym: 'Marie' })
		);
		const { page } = app;
		await entity(page, person.id).click();
		await popup(page).getByRole('button', { name: 'Change pseudonym' }).click();
		const field = popup(page).getByRole('textbox', { name: 'Pseudonym' });
		await expect(field).toBeFocused();
		await field.fill('Marie');
		await popup(page).getByRole('button', { name: 'Save' }).click();

		const question = page.getByTestId('merge-question');
		await expect(question).toContainText('Merge entities?');
		await expect(question).toContainText('Marie is already used for: Marie Curie, Jean Dupont');
		await question.getByRole('button', { name: 'Merge' }).click();

		await expect(popup(page)).toHaveCount(0);
		await expect(documentText(page).locator('.pii-entity', { hasText: 'Jean Dupont' }).first()).toContainText('Marie');
		expect(stub.sent('editSpan').map((r) => r.json)).toEqual([
			{ action: 'change_pseudonym', new_pseudonym: 'Marie', confirm_merge: false, scope: null },
			{ action: 'change_pseudonym', new_pseudonym: 'Marie', confirm_merge: true, scope: null }
		]);
		expect(stub.sent('propagate').map((r) => [r.path, r.json])).toEqual([
			[`/api/sessions/${sessionId}/propagate`, { original_text: 'Jean Dupont', pseudonym: 'Marie', entity_type: 'PERSONNE' }]
		]);
	});

	test('cancelling the merge question drops it and sends nothing more', async ({ app, stub }) => {
		const { person } = await openDocument(app, stub, 'bail.docx', (id) =>
			stub.addEntity(id, 'PERSONNE', 'Marie Curie', { pseudonym: 'Marie' })
		);
		const { page } = app;
		await entity(page, person.id).click();
		await popup(page).getByRole('button', { name: 'Change pseudonym' }).click();
		await popup(page).getByRole('textbox').fill('Marie');
		await popup(page).getByRole('textbox').press('Enter');
		await page.getByTestId('merge-question').getByRole('button', { name: 'Cancel' }).click();
		await expect(page.getByTestId('merge-question')).toHaveCount(0);
		await expect(popup(page)).toBeVisible();
		expect(stub.sent('editSpan')).toHaveLength(1);
	});

	for (const [answer, scope] of [
		['Only this string', 'string'],
		['Whole entity', 'entity']
	] as const) {
		test(`reverting a pseudonym of several strings asks what to revert: "${answer}" sends scope ${scope}`, async ({ app, stub }) => {
			const { person } = await openDocument(app, stub, 'bail.docx');
			person.strings.push('M. Dupont');
			const { page } = app;
			await entity(page, person.id).click();
			await popup(page).getByRole('button', { name: 'De-anonymize' }).click();

			const question = page.getByTestId('scope-question');
			await expect(question).toContainText('De-anonymize what?');
			await expect(question).toContainText('This pseudonym covers several strings: Jean Dupont, M. Dupont');
			await question.getByRole('button', { name: answer }).click();

			await expect(popup(page)).toHaveCount(0);
			expect(stub.sent('editSpan').map((r) => r.json)).toEqual([
				{ action: 'deanonymize', confirm_merge: false, scope: null },
				{ action: 'deanonymize', confirm_merge: false, scope }
			]);
			// Back to clear text spreads nothing.
			expect(stub.sent('propagate')).toHaveLength(0);
			await expect(documentText(page).locator('p', { hasText: 'Entre' })).not.toContainText(person.pseudonym);
		});
	}

	test('a change of type sends the chosen type', async ({ app, stub }) => {
		const { city } = await openDocument(app, stub);
		const { page } = app;
		await entity(page, city.id).click();
		await popup(page).getByRole('button', { name: 'Change type' }).click();
		await expect(popup(page).getByRole('combobox')).toHaveValue('LIEU');
		await popup(page).getByRole('combobox').selectOption('ADRESSE');
		await popup(page).getByRole('button', { name: 'Save' }).click();
		await expect(popup(page)).toHaveCount(0);
		expect(stub.sent('editSpan').map((r) => r.json)).toEqual([
			{ action: 'change_type', new_entity_type: 'ADRESSE', confirm_merge: false, scope: null }
		]);
		await expect(entity(page, city.id)).toHaveAttribute('data-entity-type', 'ADRESSE');
	});

	test('a change refused for drift explains itself and locks the pseudonym in the dictionary', async ({ app, stub }) => {
		const { person } = await openDocument(app, stub);
		const { page } = app;
		stub.refuse('editSpan', refusals.regenerationRefusedDrift([person.pseudonym, person.pseudonym]));
		await entity(page, person.id).click();
		await popup(page).getByRole('button', { name: 'Change pseudonym' }).click();
		await popup(page).getByRole('textbox').fill('Paul');
		await popup(page).getByRole('button', { name: 'Save' }).click();

		await expect(popup(page).getByRole('alert')).toHaveText(DRIFT_TEXT(person.pseudonym));
		// Typing again clears the message.
		await popup(page).getByRole('textbox').fill('Pau');
		await expect(popup(page).getByRole('alert')).toHaveCount(0);

		await page.getByRole('button', { name: 'PII dictionary' }).click();
		const row = page.getByRole('button').filter({ hasText: 'Jean Dupont' }).filter({ hasText: person.pseudonym });
		await expect(row.getByRole('img', { name: /^Renaming unavailable/ })).toBeVisible();
	});

	test('another refusal shows only the server detail and the popup stays', async ({ app, stub }) => {
		const { person } = await openDocument(app, stub);
		const { page } = app;
		await entity(page, person.id).click();
		await popup(page).getByRole('button', { name: 'Change pseudonym' }).click();
		await popup(page).getByRole('textbox').fill('   ');
		await popup(page).getByRole('button', { name: 'Save' }).click();
		await expect(popup(page).getByRole('alert')).toHaveText('Pseudonym must not be empty');
	});

	test('while a change runs the popup shows it is working and takes no second action', async ({ app, stub }) => {
		const { person } = await openDocument(app, stub);
		const { page } = app;
		stub.override('PATCH', /\/spans\//, { delayMs: 1500, passThrough: true }, 1);
		await entity(page, person.id).click();
		await popup(page).getByRole('button', { name: 'De-anonymize' }).click();
		await expect(page.getByTestId('popup-processing')).toContainText('Applying…');
		await popup(page).getByRole('button', { name: 'De-anonymize' }).click({ force: true });
		await expect(popup(page)).toHaveCount(0);
		expect(stub.sent('editSpan')).toHaveLength(1);
	});

	test('the backend out of reach: the popup closes and the document is reloaded', async ({ app, stub }) => {
		const { person } = await openDocument(app, stub);
		const { page } = app;
		const loads = stub.sent('content').length;
		// Every attempt: Chromium sends a request again by itself when a kept-alive connection
		// (the CORS preflight's) closes without an answer.
		stub.override('PATCH', /\/spans\//, { drop: true });
		await entity(page, person.id).click();
		await popup(page).getByRole('button', { name: 'Change pseudonym' }).click();
		await popup(page).getByRole('textbox').fill('Paul');
		await popup(page).getByRole('button', { name: 'Save' }).click();

		await expect(popup(page)).toHaveCount(0);
		await expect(page.getByText('Connection problem — the current state was reloaded.', { exact: false })).toBeVisible();
		expect(stub.sent('content').length).toBeGreaterThan(loads);
	});

	test('the popup stays 8 px inside a small window', async ({ app, stub }) => {
		const { person } = await openDocument(app, stub);
		const { page } = app;
		await page.setViewportSize({ width: 640, height: 420 });
		const last = page.locator(`.doc-viewer .pii-entity[data-mapping-id="${person.id}"]`).last();
		await last.scrollIntoViewIfNeeded();
		await last.click();
		await expect(popup(page)).toBeVisible();
		const box = (await popup(page).boundingBox())!;
		expect(box.x).toBeGreaterThanOrEqual(8);
		expect(box.y).toBeGreaterThanOrEqual(8);
		expect(box.x + box.width).toBeLessThanOrEqual(640 - 8 + 0.5);
		expect(box.y + box.height).toBeLessThanOrEqual(420 - 8 + 0.5);
	});
});

test.describe('selection menu', () => {
	test('right-clicking a selection that starts in the middle of a word anonymizes the whole words', async ({ app, stub }) => {
		const { sessionId } = await openDocument(app, stub);
		const { page } = app;
		// "ars 20" inside "le 3 mars 2024."
		await rightClickSelection(page, 'mars 2024', 1, 7);
		const menu = page.getByTestId('selection-menu');
		await menu.getByRole('menuitem', { name: 'Anonymize "mars 2024"' }).click();

		await expect(menu).toHaveCount(0);
		// The menu closes before the propagation is sent; the reload comes after it.
		await expect(documentText(page).locator('.pii-entity', { hasText: 'mars 2024' })).toBeVisible();
		expect(stub.sent('anonymizeSelection').map((r) => r.json)).toEqual([{ text: 'mars 2024', start: 0, end: 9 }]);
		expect(stub.sent('propagate').map((r) => [r.path, (r.json as { original_text: string }).original_text])).toEqual([
			[`/api/sessions/${sessionId}/propagate`, 'mars 2024']
		]);
	});

	test('right-clicking an entity or without a selection shows no menu', async ({ app, stub }) => {
		const { person } = await openDocument(app, stub);
		const { page } = app;
		await entity(page, person.id).click({ button: 'right' });
		await documentText(page).getByText('Contrat de bail').click({ button: 'right' });
		await expect(page.getByTestId('selection-menu')).toHaveCount(0);
	});

	test('at most 200 characters: a longer selection is refused, a shorter one is named by its start', async ({ app, stub }) => {
		const long = 'Lorem'.repeat(40);
		const source = `# Notes\n\n${long}\n\n${long}x\n`;
		await openDocument(app, stub, 'notes.md', (id) => stub.addDocument(id, 'notes.md', 'done', { source }));
		const { page } = app;
		const menu = page.getByTestId('selection-menu');

		await rightClickSelection(page, `${long}x`, 0, 201);
		await expect(menu).toContainText('Selection too long');
		await expect(menu.getByRole('menuitem', { name: /Anonymize/ })).toHaveCount(0);
		await menu.getByRole('menuitem', { name: 'Cancel' }).click();
		await expect(menu).toHaveCount(0);

		await rightClickSelection(page, long, 0, 200);
		await expect(menu.getByRole('menuitem', { name: `Anonymize "${long.slice(0, 30)}..."` })).toBeVisible();
		expect(stub.sent('anonymizeSelection')).toHaveLength(0);
	});

	test('a refused selection is written to the console and the menu stays', async ({ app, stub }) => {
		await openDocument(app, stub);
		const { page } = app;
		stub.override('POST', /anonymize-selection$/, { status: 422, body: { detail: 'nothing to anonymize' } }, 1);
		await rightClickSelection(page, 'Contrat de bail', 0, 7);
		await page.getByTestId('selection-menu').getByRole('menuitem', { name: 'Anonymize "Contrat"' }).click();
		await expect.poll(() => app.console.find((line) => line.includes('Anonymize selection failed:'))).toBeTruthy();
		await expect(page.getByTestId('selection-menu')).toBeVisible();
	});
});

test.describe('restoring a page shown as a picture', () => {
	async function openRestoreDialog(page: Page) {
		const frame = page.locator('.doc-viewer .pii-image-frame');
		await frame.hover();
		await frame.getByRole('button', { name: 'Restore text' }).click();
		const dialog = page.getByRole('dialog', { name: 'Restore text display' });
		await expect(dialog).toBeVisible();
		return dialog;
	}

	test('confirming restores the text and reloads the document', async ({ app, stub }) => {
		await openDocument(app, stub);
		const { page } = app;
		const dialog = await openRestoreDialog(page);
		const loads = stub.sent('content').length;
		await dialog.getByRole('button', { name: 'Restore text' }).click();
		await expect(dialog).toHaveCount(0);
		expect(stub.sent('unflip')).toHaveLength(1);
		await expect.poll(() => stub.sent('content').length).toBeGreaterThan(loads);
		await expect(page.locator('.doc-viewer .unflip-btn')).toHaveCount(0);
	});

	test('a refusal for drift shows in the dialog, which stays; Cancel closes it', async ({ app, stub }) => {
		const { person } = await openDocument(app, stub);
		const { page } = app;
		stub.refuse('unflip', refusals.undoRefusedDrift(person.pseudonym));
		const dialog = await openRestoreDialog(page);
		await dialog.getByRole('button', { name: 'Restore text' }).click();
		await expect(dialog.getByRole('alert')).toHaveText(DRIFT_TEXT(person.pseudonym));
		await dialog.getByRole('button', { name: 'Cancel' }).click();
		await expect(dialog).toHaveCount(0);
		await openRestoreDialog(page);
		await expect(page.getByRole('dialog').getByRole('alert')).toHaveCount(0);
	});
});
