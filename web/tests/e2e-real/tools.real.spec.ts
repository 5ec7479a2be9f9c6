/**
 * The session tools against the real brisel-server: a term added through the dictionary panel,
 * and a pseudonym of a processed document turned back into clear text by the deanonymize panel.
 * Needs BRISEL_SERVER_BIN (README.md beside it).
 */
import { test, expect } from '@playwright/test';
import { createSession, expectStatus, openDocument, openWorkspace, uploadFiles, useRealServer } from './support/workspace';

const server = useRealServer();

test('a term added in the dictionary is listed with its pseudonym; adding it again is refused', async ({ page }) => {
	await openWorkspace(page, server());
	await createSession(page, 'Dictionnaire');
	await page.getByRole('button', { name: 'PII dictionary' }).click();
	const panel = page.getByTestId('dictionary-panel');
	await expect(panel.getByText('No PII detected in this session yet.')).toBeVisible();

	const field = panel.getByPlaceholder('Term to always anonymize…');
	await field.fill('Projet Hirondelle');
	await panel.getByRole('combobox').selectOption('ORGANISATION');
	await panel.getByRole('button', { name: 'Add' }).click();
	await expect(panel.getByRole('status')).toHaveText(/^“Projet Hirondelle” added as \S+\.$/);
	const pseudonym = /added as (\S+)\.$/.exec((await panel.getByRole('status').textContent()) ?? '')![1];
	const group = panel.getByRole('region', { name: 'Organizations' });
	await expect(group.getByRole('button', { name: /^Projet Hirondelle/ })).toContainText(pseudonym);
	await expect(group.getByRole('button', { name: /^Projet Hirondelle/ })).toContainText('manual');
	await expect(panel.getByRole('heading', { level: 2 })).toHaveText('PII dictionary 1 entries');

	await field.fill('projet hirondelle');
	await panel.getByRole('button', { name: 'Add' }).click();
	await expect(panel.getByRole('alert')).toContainText(`is already in the dictionary as ${pseudonym}.`);
});

test('a text holding a pseudonym of the session is deanonymized', async ({ page }) => {
	await openWorkspace(page, server());
	await createSession(page, 'Réponse IA');
	await uploadFiles(page, [
		{ name: 'courrier.txt', text: 'Madame Claire Dubois demande un rendez-vous.\nSon courriel : claire.dubois@exemple.fr\n' }
	]);
	await expectStatus(page, 'courrier.txt', 'done');
	const content = await openDocument(page, 'courrier.txt');
	const email = content.spans.find((s) => s.entity_type === 'EMAIL');
	expect(email, JSON.stringify(content.spans)).toBeDefined();

	await page.getByRole('button', { name: 'Deanonymize text' }).click();
	const panel = page.getByTestId('deanonymize-panel');
	await panel.getByRole('textbox').fill(`Écrire à ${email!.pseudonym} dès demain.`);
	await panel.getByRole('button', { name: 'Deanonymize', exact: true }).click();
	await expect(panel.getByTestId('deanon-result')).toHaveText('Écrire à claire.dubois@exemple.fr dès demain.');
});
