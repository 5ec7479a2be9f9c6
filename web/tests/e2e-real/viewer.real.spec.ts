/**
 * The viewer on the page the real brisel-server serves (web mode, its own content security
 * policy): a text document processed by the real pipeline shows its entities over their originals
 * in review mode and their pseudonyms in anonymized mode. Needs BRISEL_SERVER_BIN (README.md).
 */
import { test, expect } from '@playwright/test';
import { createSession, expectStatus, openDocument, openWorkspace, uploadFiles, useRealServer } from './support/workspace';

const server = useRealServer();

const LETTER = `Objet : dossier de Madame Claire Dubois

Madame Claire Dubois, joignable au 06 12 34 56 78 ou à claire.dubois@exemple.fr, a remis les pièces
demandées. Les frais & honoraires < 500 € sont à régler avant la fin du mois.
`;

test('a processed text shows its entities in review mode and their pseudonyms in anonymized mode', async ({ page }) => {
	const violations: string[] = [];
	page.on('console', (m) => {
		if (/Content Security Policy/i.test(m.text())) violations.push(m.text());
	});
	await openWorkspace(page, server());
	await createSession(page, 'Viewer Dubois');
	await uploadFiles(page, [{ name: 'courrier.txt', text: LETTER }]);
	await expectStatus(page, 'courrier.txt', 'done');
	const content = await openDocument(page, 'courrier.txt');
	expect(content.spans.length).toBeGreaterThan(0);

	const view = page.locator('.doc-viewer');
	const entities = view.locator('.pii-entity');
	await expect(entities).toHaveCount(content.spans.length);
	for (const span of content.spans) {
		const element = view.locator(`.pii-entity[data-mapping-id="${span.id}"]`).first();
		await expect(element).toHaveAttribute('data-entity-type', span.entity_type);
		await expect(element.locator('.entity-label')).toHaveText(span.pseudonym);
		await expect(element.locator('.entity-text')).toHaveText(span.original_text);
	}
	await expect(view).toContainText('Les frais & honoraires < 500 €');

	await page.getByRole('button', { name: 'Anonymized', exact: true }).click();
	await expect(view.locator('.entity-label')).toHaveCount(0);
	const pseudonyms = [...new Set(content.spans.map((s) => s.pseudonym))];
	for (const pseudonym of pseudonyms) await expect(view).toContainText(pseudonym);
	for (const original of new Set(content.spans.map((s) => s.original_text))) await expect(view).not.toContainText(original);

	// The page and the viewer's own chunk ran under the server's policy without being refused.
	const policy = (await page.request.get(`${server().url}/`)).headers()['content-security-policy'] ?? '';
	expect(policy).toMatch(/script-src 'self'/);
	expect(policy.split(';').find((d) => d.trim().startsWith('script-src'))).not.toContain("'unsafe-inline'");
	expect(violations).toEqual([]);
});
