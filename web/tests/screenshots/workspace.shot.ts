/** Pictures of the workspace in both languages for the README (docs/screenshots/). */

import { resolve } from 'node:path';
import { test, expect } from '../support/fixtures';

for (const locale of ['en', 'fr'] as const) {
	test(`workspace (${locale})`, async ({ app, stub }) => {
		const contracts = stub.addSession(locale === 'fr' ? 'Contrats fournisseurs' : 'Supplier contracts');
		stub.addSession(locale === 'fr' ? 'Dossiers RH' : 'HR files');
		stub.addSession(locale === 'fr' ? 'Courriers clients' : 'Customer letters');
		stub.addDocument(contracts.id, 'contrat-cadre-2026.pdf', 'done');
		stub.addDocument(contracts.id, 'avenant-n2.docx', 'done');
		stub.addDocument(contracts.id, 'annexe-tarifs.xlsx', 'processing');
		stub.addDocument(contracts.id, 'courrier-resiliation.docx', 'queued');
		stub.addDocument(contracts.id, 'scan-illisible.pdf', 'error', { error_message: 'OCR failed: unreadable page 3' });
		const doc = stub.documents.find((d) => d.filename === 'annexe-tarifs.xlsx')!;
		doc.statusScript = Array(1000).fill('processing');

		await app.open({ locale });
		await app.page.getByTestId('session-row').first().click();
		await app.page.getByText('scan-illisible.pdf').click();
		await expect(app.page.getByText('OCR failed: unreadable page 3')).toBeVisible();
		await app.page.mouse.move(900, 700);
		await app.page.screenshot({ path: resolve(`../docs/screenshots/workspace-${locale}.png`) });
	});
}
