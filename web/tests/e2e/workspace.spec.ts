/**
 * The session workspace in an ordinary browser: sessions, documents, processing status, the
 * export menu and the panel layout.
 */
import type { Page } from '@playwright/test';
import { test, expect } from '../support/fixtures';

const sessionRow = (page: Page, name: string) => page.getByTestId('sessions-panel').getByRole('button', { name, exact: true });
const documentRow = (page: Page, name: string) => page.getByTestId('documents-panel').getByRole('button', { name, exact: true });

/** Fakes the page's clock, stopped: its timers fire only when the test lets time pass. */
async function stopClock(page: Page): Promise<void> {
	const start = new Date('2026-03-02T09:00:00Z').getTime();
	await page.clock.install({ time: start });
	await page.clock.pauseAt(start + 1000);
}

/** Answers every browser confirm box with `yes` and records its text. */
function answerDialogs(page: Page, yes: boolean): string[] {
	const texts: string[] = [];
	page.on('dialog', (dialog) => {
		texts.push(`${dialog.type()}: ${dialog.message()}`);
		void (dialog.type() === 'confirm' && yes ? dialog.accept() : dialog.dismiss());
	});
	return texts;
}

test.describe('sessions', () => {
	test('creating a session from the welcome screen makes it active with an empty document list', async ({ app, stub }) => {
		stub.addSession('Existing');
		const prefixes = { PERSONNE: 'CLIENT', ORGANISATION: 'organisation', LIEU: 'LIEU', ADRESSE: '', TELEPHONE: 'TELEPHONE', EMAIL: 'EMAIL', URL: 'URL' };
		await app.open({ locale: 'en', settings: { pseudonymPrefixes: prefixes } });
		const { page } = app;
		await expect(page.getByText('or select an existing session on the left')).toBeVisible();
		await page.getByRole('button', { name: 'Create a session' }).click();

		const dialog = page.getByRole('dialog', { name: 'New session' });
		const create = dialog.getByRole('button', { name: 'Create' });
		await expect(create).toBeDisabled();
		await dialog.getByPlaceholder('Session name').fill('   ');
		await expect(create).toBeDisabled();
		await dialog.getByPlaceholder('Session name').fill('  Dossier Martin ');
		await dialog.getByPlaceholder('Session name').press('Enter');

		await expect(dialog).toHaveCount(0);
		await expect(page.getByRole('banner')).toContainText('/ Dossier Martin');
		await expect(page.getByText('Drop PDF/DOCX here')).toBeVisible();
		await expect(page.getByTestId('sessions-panel').getByRole('button').nth(1)).toHaveAccessibleName('Dossier Martin');
		const [created] = stub.seen('POST', /^\/api\/sessions$/);
		expect(JSON.parse(created.body.toString())).toEqual({ name: 'Dossier Martin', pseudonym_prefixes: { PERSONNE: 'CLIENT' } });
		expect(stub.seen('GET', /\/documents$/)).toHaveLength(1);
	});

	test('a refused creation shows the error and keeps the dialog', async ({ app, stub }) => {
		stub.override('POST', /^\/api\/sessions$/, { status: 500, body: { detail: 'disk full' } });
		await app.open({ locale: 'en' });
		await app.page.getByRole('button', { name: 'New session' }).click();
		const dialog = app.page.getByRole('dialog', { name: 'New session' });
		await dialog.getByPlaceholder('Session name').fill('X');
		await dialog.getByRole('button', { name: 'Create' }).click();
		await expect(dialog.getByRole('alert')).toHaveText('ApiError: API 500: {"detail":"disk full"}');
		await dialog.getByRole('button', { name: 'Cancel' }).click();
		await expect(dialog).toHaveCount(0);
	});

	test('renaming: Enter and leaving the field commit, Escape and blank names restore', async ({ app, stub }) => {
		const alpha = stub.addSession('Alpha');
		stub.addSession('Beta');
		await app.open({ locale: 'en' });
		const { page } = app;
		const rename = async (name: string) => {
			await sessionRow(page, name).hover();
			await sessionRow(page, name).getByRole('button', { name: 'Options' }).click();
			await page.getByRole('menuitem', { name: 'Rename' }).click();
			return page.getByRole('textbox', { name: 'Rename' });
		};

		let field = await rename('Alpha');
		await expect(field).toBeFocused();
		await field.fill('  Gamma  ');
		await field.press('Enter');
		await expect(sessionRow(page, 'Gamma')).toBeVisible();
		const [renamed] = stub.seen('PATCH', /\/api\/sessions\//);
		expect(renamed.path).toBe(`/api/sessions/${alpha.id}`);
		expect(JSON.parse(renamed.body.toString())).toEqual({ name: 'Gamma' });

		field = await rename('Beta');
		await field.fill('Nope');
		await field.press('Escape');
		await expect(sessionRow(page, 'Beta')).toBeVisible();

		field = await rename('Beta');
		await field.fill('   ');
		await field.press('Enter');
		await expect(sessionRow(page, 'Beta')).toBeVisible();

		field = await rename('Beta');
		await field.fill('Delta');
		await page.getByRole('heading', { name: 'Brisel' }).click();
		await expect(sessionRow(page, 'Delta')).toBeVisible();

		stub.override('PATCH', /\/api\/sessions\//, { status: 500, body: 'no' });
		field = await rename('Delta');
		await field.fill('Refused');
		await field.press('Enter');
		await expect(sessionRow(page, 'Delta')).toBeVisible();
		expect(stub.seen('PATCH', /\/api\/sessions\//)).toHaveLength(3);
	});

	test('deleting the active session activates the first remaining one; deleting the last shows the welcome screen', async ({ app, stub }) => {
		const one = stub.addSession('One');
		const two = stub.addSession('Two');
		stub.addDocument(one.id, 'first.pdf');
		stub.addDocument(two.id, 'second.pdf');
		await app.open({ locale: 'en' });
		const { page } = app;
		const confirms = answerDialogs(page, true);
		const remove = async (name: string) => {
			await sessionRow(page, name).hover();
			await sessionRow(page, name).getByRole('button', { name: 'Options' }).click();
			await page.getByRole('menuitem', { name: 'Delete' }).click();
		};

		await sessionRow(page, 'Two').click();
		await expect(documentRow(page, 'second.pdf')).toBeVisible();
		await remove('Two');
		await expect(sessionRow(page, 'Two')).toHaveCount(0);
		await expect(sessionRow(page, 'One')).toHaveAttribute('aria-current', 'true');
		await expect(documentRow(page, 'first.pdf')).toBeVisible();
		expect(confirms).toEqual(['confirm: Delete session\n\nDelete session "Two" and all its documents?']);

		await remove('One');
		await expect(page.getByRole('button', { name: 'Create a session' })).toBeVisible();
		await expect(page.getByText('No sessions yet')).toBeVisible();
		await expect(page.getByText('or select an existing session on the left')).toHaveCount(0);
		await expect(page.getByTestId('documents-panel')).toHaveCount(0);
	});

	test('a refused deletion is reported; a declined one deletes nothing', async ({ app, stub }) => {
		stub.addSession('Keep');
		await app.open({ locale: 'en' });
		const { page } = app;
		const texts: string[] = [];
		let answer = false;
		page.on('dialog', (dialog) => {
			texts.push(`${dialog.type()}: ${dialog.message()}`);
			void (answer ? dialog.accept() : dialog.dismiss());
		});
		const remove = async () => {
			await sessionRow(page, 'Keep').hover();
			await sessionRow(page, 'Keep').getByRole('button', { name: 'Options' }).click();
			await page.getByRole('menuitem', { name: 'Delete' }).click();
		};
		await remove();
		await expect.poll(() => texts.length).toBe(1);
		expect(stub.seen('DELETE', /\/api\/sessions\//)).toHaveLength(0);

		answer = true;
		stub.override('DELETE', /\/api\/sessions\//, { status: 409, body: 'busy' });
		await remove();
		await expect.poll(() => texts.length).toBe(3);
		expect(texts[2]).toBe('alert: Delete session\n\nCould not delete session "Keep": API 409: busy');
		await expect(sessionRow(page, 'Keep')).toBeVisible();
	});

	test('choosing the active session again reloads its documents and closes the open one', async ({ app, stub }) => {
		const s = stub.addSession('Only');
		stub.addDocument(s.id, 'a.pdf');
		await app.open({ locale: 'en' });
		const { page } = app;
		await sessionRow(page, 'Only').click();
		await documentRow(page, 'a.pdf').click();
		await expect(page.getByTestId('viewer')).toBeVisible();
		await expect(page.getByRole('button', { name: 'Review' })).toHaveAttribute('aria-pressed', 'true');
		await sessionRow(page, 'Only').press('Enter');
		await expect(page.getByText('Select or upload a document to begin')).toBeVisible();
		expect(stub.seen('GET', /\/documents$/)).toHaveLength(2);
		await expect(page.getByRole('button', { name: 'Review' })).toHaveCount(0);
	});
});

test.describe('documents', () => {
	test('uploading two names that already exist names both in the banner, the long one cut', async ({ app, stub }) => {
		const s = stub.addSession('S');
		const long = `${'Contrat de prestation '.repeat(3)}final.pdf`;
		stub.addDocument(s.id, 'short.docx');
		stub.addDocument(s.id, long);
		await app.open({ locale: 'en' });
		const { page } = app;
		await sessionRow(page, 'S').click();
		await page.getByTestId('document-chooser').setInputFiles([
			{ name: 'short.docx', mimeType: 'application/octet-stream', buffer: Buffer.from('a') },
			{ name: long, mimeType: 'application/pdf', buffer: Buffer.from('b') },
			{ name: 'new.xlsx', mimeType: 'application/octet-stream', buffer: Buffer.from('c') }
		]);
		const banner = page.getByRole('status').filter({ hasText: "Couldn't import" });
		await expect(banner.locator('span')).toHaveText(
			`Couldn't import short.docx, ${long.slice(0, 50)}…: a document with the same name already exists.`
		);
		await expect(documentRow(page, 'new.xlsx')).toContainText('XLS');
		await expect(page.getByTestId('documents-panel').getByRole('button', { name: 'short.docx' })).toHaveCount(1);
		await banner.getByRole('button', { name: '✕' }).click();
		await expect(banner).toHaveCount(0);

		// The chooser was reset: choosing the same file again uploads again.
		await page.getByTestId('document-chooser').setInputFiles([{ name: 'new.xlsx', mimeType: 'text/plain', buffer: Buffer.from('c') }]);
		await expect(page.getByText("Couldn't import new.xlsx: a document with the same name already exists.")).toBeVisible();
	});

	test('files dragged onto the documents panel are uploaded; other drags are ignored', async ({ app, stub }) => {
		stub.addSession('S');
		await app.open({ locale: 'en' });
		const { page } = app;
		await sessionRow(page, 'S').click();
		const panel = page.getByTestId('documents-panel');
		const files = await page.evaluateHandle(() => {
			const transfer = new DataTransfer();
			transfer.items.add(new File(['%PDF'], 'dragged.pdf', { type: 'application/pdf' }));
			return transfer;
		});
		const text = await page.evaluateHandle(() => {
			const transfer = new DataTransfer();
			transfer.setData('text/plain', 'just text');
			return transfer;
		});
		const strip = page.getByText('Drop files to upload them');

		await panel.dispatchEvent('dragenter', { dataTransfer: text });
		await expect(strip).toHaveCount(0);
		await panel.dispatchEvent('dragenter', { dataTransfer: files });
		await expect(strip).toBeVisible();
		await expect(panel).toHaveClass(/hovering/);
		// Moving onto a child of the panel is not leaving it.
		const child = await page.getByRole('heading', { name: 'Documents' }).elementHandle();
		await panel.dispatchEvent('dragleave', { dataTransfer: files, relatedTarget: child });
		await expect(strip).toBeVisible();
		await panel.dispatchEvent('dragleave', { dataTransfer: files });
		await expect(strip).toHaveCount(0);

		await panel.dispatchEvent('dragenter', { dataTransfer: files });
		await panel.dispatchEvent('drop', { dataTransfer: files });
		await expect(documentRow(page, 'dragged.pdf')).toBeVisible();
		await expect(strip).toHaveCount(0);
	});

	test('a failed upload shows its message', async ({ app, stub }) => {
		stub.addSession('S');
		stub.override('POST', /\/documents$/, { status: 413, body: 'too large' });
		await app.open({ locale: 'en' });
		await sessionRow(app.page, 'S').click();
		await app.page.getByTestId('document-chooser').setInputFiles([{ name: 'x.pdf', mimeType: 'application/pdf', buffer: Buffer.from('x') }]);
		await expect(app.page.getByText('API 413: too large')).toBeVisible();
	});

	test('a document processing after upload settles by itself, opens in the viewer and updates the count', async ({ app, stub }) => {
		stub.addSession('S');
		stub.knobs.uploadStatus = 'queued';
		stub.knobs.uploadStatusScript = ['processing', 'processing', 'done'];
		await app.open({ locale: 'en' });
		const { page } = app;
		await sessionRow(page, 'S').click();
		await page.getByTestId('document-chooser').setInputFiles([{ name: 'scan.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF') }]);
		const row = documentRow(page, 'scan.pdf');
		await expect(row).toContainText('Queued');
		await row.click();
		await expect(page.getByText('Select or upload a document to begin')).toBeVisible();
		await expect(row).toContainText('Processing');
		await expect(row).toContainText('Done', { timeout: 15_000 });
		await expect(page.getByTestId('viewer')).toContainText('scan.pdf');
		await expect(sessionRow(page, 'S')).toContainText('1 doc');
		expect(stub.seen('GET', /\/documents\/.*\/content$/)).toHaveLength(1);

		const checks = stub.seen('GET', /\/status$/).map((r) => r.at);
		expect(checks).toHaveLength(3);
		// Every 1.5 s after the first check (loosely: timers and the network add a little).
		for (let i = 1; i < checks.length; i++) expect(checks[i] - checks[i - 1]).toBeGreaterThanOrEqual(1400);
		// The counts were fetched again when it settled.
		const sessionLists = stub.seen('GET', /^\/api\/sessions$/);
		expect(sessionLists.at(-1)!.at).toBeGreaterThan(checks.at(-1)!);
	});

	test('a failed document shows why; a cancelled one says it was stopped', async ({ app, stub }) => {
		const s = stub.addSession('S');
		stub.addDocument(s.id, 'broken.pdf', 'error', { error_message: 'OCR engine crashed' });
		stub.addDocument(s.id, 'stopped.pdf', 'error', { error_message: 'Cancelled' });
		await app.open({ locale: 'en' });
		const { page } = app;
		await sessionRow(page, 'S').click();
		await documentRow(page, 'broken.pdf').click();
		await expect(page.getByTestId('main-area')).toContainText('Processing failed');
		await expect(page.getByTestId('main-area')).toContainText('OCR engine crashed');
		await documentRow(page, 'stopped.pdf').click();
		await expect(page.getByTestId('main-area')).toContainText(
			'Processing was stopped because the document or its session was deleted.'
		);
	});

	test('removing the selected document asks first and selects the first remaining one', async ({ app, stub }) => {
		const s = stub.addSession('S');
		stub.addDocument(s.id, 'a.pdf');
		stub.addDocument(s.id, 'b.pdf');
		await app.open({ locale: 'en' });
		const { page } = app;
		const confirms = answerDialogs(page, true);
		await sessionRow(page, 'S').click();
		await documentRow(page, 'b.pdf').click();
		await documentRow(page, 'b.pdf').hover();
		await documentRow(page, 'b.pdf').getByRole('button', { name: 'Remove document' }).click();
		await expect(documentRow(page, 'b.pdf')).toHaveCount(0);
		await expect(documentRow(page, 'a.pdf')).toHaveAttribute('aria-pressed', 'true');
		await expect(page.getByTestId('viewer')).toContainText('a.pdf');
		await expect(sessionRow(page, 'S')).toContainText('1 doc');
		expect(confirms).toEqual(['confirm: Remove document\n\nRemove "b.pdf"?']);
	});
});

test.describe('status polling', () => {
	test('a status check answered 404 is not repeated', async ({ app, stub }) => {
		const s = stub.addSession('S');
		stub.addDocument(s.id, 'gone.pdf', 'processing');
		stub.override('GET', /\/status$/, { status: 404, body: { detail: 'Document not found' } });
		await stopClock(app.page);
		await app.open({ locale: 'en' });
		await sessionRow(app.page, 'S').click();
		await expect(documentRow(app.page, 'gone.pdf')).toBeVisible();
		await app.page.clock.runFor(1000);
		await expect.poll(() => stub.seen('GET', /\/status$/).length).toBe(1);
		await app.page.clock.runFor(120_000);
		await app.page.waitForTimeout(300);
		expect(stub.seen('GET', /\/status$/)).toHaveLength(1);
		await expect(documentRow(app.page, 'gone.pdf')).toContainText('Processing');
	});

	test('status checks answered 503 back off 3, 6, 12, 15, 15… s and stop after the 20th', async ({ app, stub }) => {
		const s = stub.addSession('S');
		stub.addDocument(s.id, 'busy.pdf', 'processing');
		stub.override('GET', /\/status$/, { status: 503, body: 'busy' });
		// Counts status answers whose body has fully arrived in the page.
		await app.page.addInitScript(() => {
			const w = window as unknown as { statusAnswers: number };
			w.statusAnswers = 0;
			const fetchBefore = window.fetch.bind(window);
			window.fetch = async (input, init) => {
				const response = await fetchBefore(input, init);
				if (!String(input instanceof Request ? input.url : input).endsWith('/status')) return response;
				const body = await response.text();
				w.statusAnswers++;
				return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
			};
		});
		await stopClock(app.page);
		await app.open({ locale: 'en' });
		const { page } = app;
		await sessionRow(page, 'S').click();
		await expect(documentRow(page, 'busy.pdf')).toBeVisible();
		const checks = () => stub.seen('GET', /\/status$/).length;
		const answered = () => page.evaluate(() => (window as unknown as { statusAnswers: number }).statusAnswers);

		/** Lets `gap` ms pass on the page's clock: no check 1 ms before it ends, one at its end. */
		const expectCheckAfter = async (gap: number, count: number) => {
			await page.clock.runFor(gap - 1);
			await page.waitForTimeout(50);
			expect(checks()).toBe(count - 1);
			await page.clock.runFor(1);
			await expect.poll(checks).toBe(count);
			// The next check is scheduled only once the page has read the failure: time must not
			// pass before that, or the next gap would start late (a loaded machine shows it).
			await expect.poll(answered).toBe(count);
			await page.evaluate(async () => {
				for (let i = 0; i < 5; i++) {
					await new Promise<void>((resolve) => {
						const channel = new MessageChannel();
						channel.port1.onmessage = () => resolve();
						channel.port2.postMessage(0);
					});
				}
			});
			await page.waitForTimeout(50);
		};

		const gaps = [1000, 3000, 6000, 12000, ...Array(16).fill(15000)];
		for (let i = 0; i < gaps.length; i++) await expectCheckAfter(gaps[i], i + 1);
		await page.clock.runFor(120_000);
		await page.waitForTimeout(300);
		expect(checks()).toBe(20);
	});
});

test.describe('export', () => {
	test('the menu blocks exporting a document that is not done, and the box cannot be unticked into a blocked state', async ({ app, stub }) => {
		const s = stub.addSession('S');
		stub.addDocument(s.id, 'ready.pdf');
		stub.addDocument(s.id, 'pending.pdf', 'processing', { statusScript: Array(100).fill('processing') });
		stub.addDocument(s.id, 'failed.pdf', 'error', { error_message: 'bad' });
		await app.open({ locale: 'en' });
		const { page } = app;
		await sessionRow(page, 'S').click();
		const toggle = page.getByRole('button', { name: 'Export', exact: true });
		const menu = page.locator('[data-export-menu]');
		const box = menu.getByRole('checkbox', { name: 'Export the whole session' });
		const formats = [menu.getByRole('button', { name: 'Export as Markdown' }), menu.getByRole('button', { name: 'Export in original format' })];

		await documentRow(page, 'pending.pdf').click();
		await toggle.click();
		await expect(box).toBeChecked();
		await expect(box).toBeDisabled();
		for (const button of formats) await expect(button).toBeEnabled();

		await documentRow(page, 'ready.pdf').click();
		await toggle.click();
		await expect(box).toBeEnabled();
		await box.uncheck();
		await expect(menu.getByTestId('export-blocked')).toHaveCount(0);

		await documentRow(page, 'pending.pdf').click();
		await toggle.click();
		await expect(menu.getByTestId('export-blocked')).toHaveText('The current document is not ready yet');
		for (const button of formats) await expect(button).toBeDisabled();
		await box.check();
		await expect(box).toBeDisabled();
		await expect(menu.getByTestId('export-blocked')).toHaveCount(0);

		await documentRow(page, 'ready.pdf').click();
		await toggle.click();
		await box.uncheck();
		await documentRow(page, 'failed.pdf').click();
		await toggle.click();
		await expect(menu.getByTestId('export-blocked')).toHaveText('The current document failed to process');
		for (const button of formats) await expect(button).toBeDisabled();

		// Choosing the session again leaves no document open.
		await sessionRow(page, 'S').click();
		await toggle.click();
		await expect(menu.getByTestId('export-blocked')).toHaveText('No document is open');

		// A click outside closes the menu.
		await page.getByTestId('main-area').click();
		await expect(menu).toHaveCount(0);
		expect(stub.seen('GET', /\/export$/)).toHaveLength(0);
	});

	test('a whole-session export downloads "{session}_anonymized.zip" with progress on the way', async ({ app, stub }) => {
		const s = stub.addSession('Dossier');
		stub.addDocument(s.id, 'a.pdf');
		stub.exportProgress = { status: 'running', done: 2, total: 5 };
		// Long enough for several 750 ms progress polls even on a busy machine.
		stub.override('GET', /\/export$/, { delayMs: 5000, passThrough: true });
		await app.open({ locale: 'en' });
		const { page } = app;
		await sessionRow(page, 'Dossier').click();
		await page.getByRole('button', { name: 'Export', exact: true }).click();
		const download = page.waitForEvent('download');
		await page.getByRole('button', { name: 'Export as Markdown' }).click();
		await expect(page.getByRole('status').filter({ hasText: '2/5' })).toBeVisible();
		expect((await download).suggestedFilename()).toBe('Dossier_anonymized.zip');
		await expect(page.getByRole('button', { name: 'Export', exact: true })).toBeVisible();
		const polls = stub.seen('GET', /\/export-progress$/).length;
		await page.waitForTimeout(1600);
		expect(stub.seen('GET', /\/export-progress$/)).toHaveLength(polls);
	});

	test('a failed export shows the failure for 8 s and logs it', async ({ app, stub }) => {
		const s = stub.addSession('S');
		stub.addDocument(s.id, 'a.pdf');
		stub.override('GET', /\/export$/, { status: 500, body: 'boom' });
		await stopClock(app.page);
		await app.open({ locale: 'en' });
		const { page } = app;
		await sessionRow(page, 'S').click();
		await page.getByRole('button', { name: 'Export', exact: true }).click();
		await page.getByRole('button', { name: 'Export in original format' }).click();
		const failure = page.getByRole('alert').filter({ hasText: 'Export failed' });
		await expect(failure).toBeVisible();
		expect(app.console.some((line) => line.startsWith('error: Export failed:'))).toBe(true);
		await page.clock.runFor(7900);
		await expect(failure).toBeVisible();
		await page.clock.runFor(200);
		await expect(failure).toHaveCount(0);
	});
});

test.describe('layout', () => {
	test('the documents panel resizes down to 180 px and keeps its width after a reload', async ({ app, stub }) => {
		stub.addSession('S');
		await app.open({ locale: 'en' });
		const { page } = app;
		await sessionRow(page, 'S').click();
		const panel = page.getByTestId('documents-panel');
		await expect(panel).toHaveCSS('width', '240px');
		const handle = page.getByTestId('resize-handle');
		const box = (await handle.boundingBox())!;
		const y = box.y + box.height / 2;
		await page.mouse.move(box.x + 2, y);
		await page.mouse.down();
		await page.mouse.move(box.x + 62, y, { steps: 3 });
		await expect(panel).toHaveCSS('width', '300px');
		await page.mouse.move(box.x - 600, y, { steps: 5 });
		await page.mouse.up();
		await expect(panel).toHaveCSS('width', '180px');
		const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('brisel-settings') ?? '{}'));
		expect(stored.documentPanelWidth).toBe(180);

		await page.reload();
		await sessionRow(page, 'S').click();
		await expect(panel).toHaveCSS('width', '180px');
	});

	test('the sessions panel hides and shows; the NER badge shows until the analyzer is ready', async ({ app, stub }) => {
		stub.knobs.analyzerReady = false;
		await app.open({ locale: 'en' });
		const { page } = app;
		await expect(page.getByText('Loading NER...')).toBeVisible();
		await page.getByRole('button', { name: 'Show or hide sessions' }).click();
		await expect(page.getByTestId('sessions-panel')).toHaveCount(0);
		await page.getByRole('button', { name: 'Show or hide sessions' }).click();
		await expect(page.getByTestId('sessions-panel')).toBeVisible();
		stub.knobs.analyzerReady = true;
		await expect(page.getByText('Loading NER...')).toHaveCount(0, { timeout: 5000 });
	});

	test('the starting screen shows until the backend answers', async ({ app, stub }) => {
		stub.knobs.healthFailures = 2;
		await app.open({ locale: 'en', waitReady: false });
		await expect(app.page.getByText('Starting backend...')).toBeVisible();
		await expect(app.page.getByText('Loading NER model, this may take a moment')).toBeVisible();
		await expect(app.page.getByRole('button', { name: 'Create a session' })).toBeVisible();
	});

	test('the report button opens the report dialog', async ({ app }) => {
		await app.open({ locale: 'en' });
		await app.page.getByRole('button', { name: 'Report a problem' }).click();
		await expect(app.page.getByRole('dialog', { name: 'Report a problem' })).toBeVisible();
	});
});

test.describe('in-document search and view modes', () => {
	test('the search box and the tabs show for an open document; Escape empties the query', async ({ app, stub }) => {
		const s = stub.addSession('S');
		stub.addDocument(s.id, 'a.pdf');
		await app.open({ locale: 'en' });
		const { page } = app;
		await sessionRow(page, 'S').click();
		await expect(page.locator('[data-search-input]')).toHaveCount(0);
		await documentRow(page, 'a.pdf').click();
		const search = page.getByPlaceholder('Search in document…');
		// A word the document does not hold: no match, whether or not its content is in yet.
		await search.fill('Marseille');
		await expect(page.getByTestId('search-counter')).toHaveText('0/0');
		await expect(page.getByRole('button', { name: 'Next match' })).toBeVisible();
		await search.press('Escape');
		await expect(search).toHaveValue('');
		await expect(page.getByTestId('search-counter')).toHaveCount(0);

		await page.getByRole('button', { name: 'Anonymized' }).click();
		await expect(page.getByRole('button', { name: 'Anonymized' })).toHaveAttribute('aria-pressed', 'true');
		await expect(page.getByRole('button', { name: 'Review' })).toHaveAttribute('aria-pressed', 'false');
	});

	test('the session search palette opens with Ctrl+Shift+F and closes with Escape or its backdrop', async ({ app }) => {
		await app.open({ locale: 'en' });
		const { page } = app;
		await page.keyboard.press('Control+Shift+F');
		const field = page.getByPlaceholder('Search all documents of the session…');
		await expect(field).toBeFocused();
		await field.press('Escape');
		await expect(field).toHaveCount(0);
		await page.keyboard.press('Control+Shift+F');
		await page.getByTestId('search-palette-backdrop').click({ position: { x: 5, y: 5 } });
		await expect(field).toHaveCount(0);
	});
});
