/**
 * A correction in the viewer against the real brisel-server: a new pseudonym chosen in the entity
 * popup shows in the document, and Ctrl+Z brings the old one back. Needs BRISEL_SERVER_BIN
 * (README.md beside it).
 */
import { test, expect } from '@playwright/test';
import { createSession, expectStatus, openDocument, openWorkspace, uploadFiles, useRealServer } from './support/workspace';

const server = useRealServer();

const NOTE = `Compte rendu du 3 mars 2025

Madame Claire Dubois s'est présentée au cabinet pour le suivi de son dossier.
Elle souhaite être contactée par téléphone au 06 12 34 56 78.
`;

test('a pseudonym changed in the popup shows in the document; Ctrl+Z brings the old one back', async ({ page }) => {
	await openWorkspace(page, server());
	await createSession(page, 'Revue Dubois');
	await uploadFiles(page, [{ name: 'note.txt', text: NOTE }]);
	await expectStatus(page, 'note.txt', 'done');
	const content = await openDocument(page, 'note.txt');
	const person = content.spans.find((span) => span.entity_type === 'PERSONNE');
	expect(person, `no person detected: ${JSON.stringify(content.spans)}`).toBeDefined();

	const viewer = page.locator('.doc-viewer');
	const entity = viewer.locator(`.pii-entity[data-mapping-id="${person!.id}"]`).first();
	await expect(entity.locator('.entity-label')).toHaveText(person!.pseudonym);
	await entity.click();
	const popup = page.getByTestId('entity-popup');
	await popup.getByRole('button', { name: 'Change pseudonym' }).click();
	await popup.getByRole('textbox', { name: 'Pseudonym' }).fill('Madame Lambda');
	await popup.getByRole('button', { name: 'Save' }).click();

	await expect(popup).toHaveCount(0);
	await expect(viewer.locator('.entity-label', { hasText: 'Madame Lambda' })).toHaveCount(1);
	await expect(viewer).toContainText('Claire Dubois');

	const undone = page.waitForResponse((r) => r.request().method() === 'POST' && r.url().endsWith('/undo'));
	await page.keyboard.press('Control+z');
	expect((await undone).ok()).toBe(true);
	await expect(viewer.locator('.entity-label', { hasText: 'Madame Lambda' })).toHaveCount(0);
	await expect(viewer.locator('.entity-label', { hasText: person!.pseudonym })).not.toHaveCount(0);
});
