/** Pictures of the session tools for the README (docs/screenshots/): the dictionary and the palette. */

import { resolve } from 'node:path';
import { addSampleDocument, SAMPLE_SOURCE, test, expect } from '../support/fixtures';

test('PII dictionary', async ({ app, stub }) => {
	const s = stub.addSession('Supplier contracts');
	addSampleDocument(stub, s.id, 'bail-lyon.docx');
	stub.addEntity(s.id, 'PERSONNE', 'Émilie Rousseau');
	stub.addEntity(s.id, 'PERSONNE', 'bernard Petit');
	stub.addEntity(s.id, 'EMAIL', 'contact@acme-conseil.fr');
	stub.addEntity(s.id, 'ORGANISATION', 'Projet Hirondelle', { is_manual: true });
	await app.open({ locale: 'en' });
	await app.page.getByTestId('session-row').first().click();
	await app.page.getByRole('button', { name: 'PII dictionary' }).click();
	const panel = app.page.getByTestId('dictionary-panel');
	await panel.getByRole('button', { name: /^Jean Dupont/ }).click();
	await expect(app.page.getByTestId('entity-popup')).toBeVisible();
	await app.page.screenshot({ path: resolve('../docs/screenshots/dictionary-en.png') });
});

test('session search palette', async ({ app, stub }) => {
	const s = stub.addSession('Supplier contracts');
	addSampleDocument(stub, s.id, 'bail-lyon.docx');
	stub.addDocument(s.id, 'avenant-lyon.docx', 'done', { source: SAMPLE_SOURCE });
	await app.open({ locale: 'en' });
	await app.page.getByTestId('session-row').first().click();
	await app.page.keyboard.press('Control+Shift+F');
	await app.page.getByPlaceholder('Search all documents of the session…').fill('lyon');
	await expect(app.page.locator('[data-flat-idx]').first()).toBeVisible();
	await app.page.keyboard.press('ArrowDown');
	await app.page.screenshot({ path: resolve('../docs/screenshots/session-search-en.png') });
});
