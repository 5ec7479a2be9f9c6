/** Picture of the review viewer for the README (docs/screenshots/): review mode with a popup open. */

import { resolve } from 'node:path';
import { addSampleDocument, test, expect } from '../support/fixtures';

test('review viewer with the entity popup', async ({ app, stub }) => {
	const s = stub.addSession('Supplier contracts');
	addSampleDocument(stub, s.id, 'bail-lyon.docx');
	await app.open({ locale: 'en' });
	const { page } = app;
	await page.getByTestId('session-row').first().click();
	await page.getByTestId('documents-panel').getByRole('button', { name: 'bail-lyon.docx', exact: true }).click();
	const entity = page.locator('.doc-viewer .pii-entity').first();
	await expect(entity).toBeVisible();
	await entity.click();
	await expect(page.getByTestId('entity-popup')).toBeVisible();
	await page.screenshot({ path: resolve('../docs/screenshots/viewer-review-en.png') });
});
