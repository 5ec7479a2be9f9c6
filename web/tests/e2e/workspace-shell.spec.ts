/**
 * The session workspace inside the (fake) window shell: native dialogs, native save and file
 * writing for exports, native drag-and-drop, and the reload after a dropped connection.
 */
import type { Page } from '@playwright/test';
import { test, expect } from '../support/fixtures';

const sessionRow = (page: Page, name: string) => page.getByTestId('sessions-panel').getByRole('button', { name, exact: true });
const documentRow = (page: Page, name: string) => page.getByTestId('documents-panel').getByRole('button', { name, exact: true });

test('exporting one document asks for a second location when the built file is a PDF instead of the announced .docx', async ({ app, stub }) => {
	const s = stub.addSession('Dossier');
	const contract = stub.addDocument(s.id, 'contract.docx');
	await app.open({ locale: 'en', shell: { saveAnswers: ['/home/user/Documents/contract_anonymized.docx'] } });
	const { page } = app;
	await sessionRow(page, 'Dossier').click();
	await documentRow(page, 'contract.docx').click();
	await page.getByRole('button', { name: 'Export', exact: true }).click();
	await page.getByRole('checkbox', { name: 'Export the whole session' }).uncheck();
	await page.getByRole('button', { name: 'Export in original format' }).click();

	await expect.poll(async () => (await app.shell!.calls('fs.writeFile')).length).toBe(1);
	const saves = await app.shell!.calls('dialog.save');
	expect(saves.map((c) => c.args[0])).toEqual([
		{ defaultPath: 'contract_anonymized.docx', filters: [{ name: 'DOCX file', extensions: ['docx'] }] },
		{ defaultPath: 'contract_anonymized.pdf', filters: [{ name: 'PDF file', extensions: ['pdf'] }] }
	]);
	const written = await app.shell!.written();
	expect(Object.keys(written)).toEqual(['/home/user/Downloads/contract_anonymized.pdf']);
	expect(Buffer.from(written['/home/user/Downloads/contract_anonymized.pdf']).toString()).toBe('%PDF-1.4 stub');
	const [exported] = stub.seen('GET', /\/export$/);
	expect(Object.fromEntries(exported.query)).toEqual({ format: 'original', document_id: contract.id });
});

test('a whole-session export is saved where the user chose, and a cancelled save dialog exports nothing', async ({ app, stub }) => {
	const s = stub.addSession('Dossier');
	stub.addDocument(s.id, 'a.pdf');
	await app.open({ locale: 'en', shell: { saveAnswers: [null, '/tmp/out.zip'] } });
	const { page } = app;
	await sessionRow(page, 'Dossier').click();
	const exportAs = async () => {
		await page.getByRole('button', { name: 'Export', exact: true }).click();
		await page.getByRole('button', { name: 'Export as Markdown' }).click();
	};
	await exportAs();
	await expect.poll(async () => (await app.shell!.calls('dialog.save')).length).toBe(1);
	await page.waitForTimeout(300);
	expect(stub.seen('GET', /\/export$/)).toHaveLength(0);

	await exportAs();
	await expect.poll(async () => Object.keys(await app.shell!.written())).toEqual(['/tmp/out.zip']);
	const saves = await app.shell!.calls('dialog.save');
	expect(saves.map((c) => (c.args[0] as { defaultPath: string }).defaultPath)).toEqual([
		'Dossier_anonymized.zip',
		'Dossier_anonymized.zip'
	]);
	expect(stub.seen('GET', /\/export-name$/)).toHaveLength(0);
});

test('files dropped on the window are read through the shell and uploaded', async ({ app, stub }) => {
	stub.addSession('S');
	await app.open({
		locale: 'en',
		shell: { files: { '/Users/me/Desktop/notes.pdf': 'hello', 'C:\\Users\\me\\memo.docx': 'memo' } }
	});
	const { page } = app;
	await sessionRow(page, 'S').click();
	const position = { x: 100, y: 200 };
	await app.shell!.dragDrop({ type: 'enter', paths: ['/Users/me/Desktop/notes.pdf'], position });
	await expect(page.getByText('Drop files to upload them')).toBeVisible();
	await app.shell!.dragDrop({ type: 'leave' });
	await expect(page.getByText('Drop files to upload them')).toHaveCount(0);

	await app.shell!.dragDrop({ type: 'enter', paths: [], position });
	await app.shell!.dragDrop({
		type: 'drop',
		paths: ['/Users/me/Desktop/notes.pdf', '/Users/me/unreadable.pdf', 'C:\\Users\\me\\memo.docx'],
		position
	});
	await expect(documentRow(page, 'notes.pdf')).toBeVisible();
	await expect(documentRow(page, 'memo.docx')).toBeVisible();
	await expect(page.getByText('Drop files to upload them')).toHaveCount(0);
	expect(stub.seen('POST', /\/documents$/)).toHaveLength(1);
	expect(app.console).toContain('error: Failed to read dropped file: /Users/me/unreadable.pdf');
});

test('deleting a session asks through the native dialog; a refusal is shown in a native error box', async ({ app, stub }) => {
	stub.addSession('Alpha');
	stub.addSession('Beta');
	await app.open({ locale: 'en', shell: { askAnswers: [false, true, true] } });
	const { page } = app;
	const remove = async (name: string) => {
		await sessionRow(page, name).hover();
		await sessionRow(page, name).getByRole('button', { name: 'Options' }).click();
		await page.getByRole('menuitem', { name: 'Delete' }).click();
	};
	await remove('Alpha');
	await expect.poll(async () => (await app.shell!.calls('dialog.ask')).length).toBe(1);
	await page.waitForTimeout(200);
	expect(stub.seen('DELETE', /\/api\/sessions\//)).toHaveLength(0);

	await remove('Alpha');
	await expect(sessionRow(page, 'Alpha')).toHaveCount(0);

	stub.override('DELETE', /\/api\/sessions\//, { status: 500, body: 'locked' });
	await remove('Beta');
	await expect.poll(async () => (await app.shell!.calls('dialog.message')).length).toBe(1);
	expect((await app.shell!.calls('dialog.ask'))[0].args).toEqual([
		'Delete session "Alpha" and all its documents?',
		{ title: 'Delete session', kind: 'warning' }
	]);
	expect((await app.shell!.calls('dialog.message'))[0].args).toEqual([
		'Could not delete session "Beta": API 500: locked',
		{ title: 'Delete session', kind: 'error' }
	]);
	await expect(sessionRow(page, 'Beta')).toBeVisible();
});

test('after an undo that cannot reach the backend, the open document is reloaded and the notice says so', async ({ app, stub }) => {
	const s = stub.addSession('S');
	stub.addDocument(s.id, 'a.pdf');
	await app.open({ locale: 'en', shell: true });
	const { page } = app;
	await sessionRow(page, 'S').click();
	await documentRow(page, 'a.pdf').click();
	await expect.poll(() => stub.seen('GET', /\/content$/).length).toBe(1);

	stub.override('POST', /\/undo$/, { drop: true });
	await page.keyboard.press('Control+z');
	await expect(page.getByText('Connection problem — the current state was reloaded. Please check your last change.')).toBeVisible();
	expect(stub.seen('GET', /\/content$/)).toHaveLength(2);

	stub.override('GET', /\/content$/, { drop: true });
	await page.keyboard.press('Control+z');
	const unreachable = page.getByText('Connection problem — the backend could not be reached.');
	await expect(unreachable).toBeVisible();
	await expect(unreachable).toHaveCount(0, { timeout: 9000 });
});
