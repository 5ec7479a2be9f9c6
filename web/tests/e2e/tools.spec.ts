/**
 * The session tools against the stub: the PII dictionary (groups, count, locks, the entry popup,
 * adding terms), the deanonymize panel (text both ways, files dropped or chosen, the runner
 * cancelled) and the session search palette (debounce, wrap-around, opening a match, Escape).
 */
import type { Page } from '@playwright/test';
import { refusals, type StubBackend } from '../support/stubBackend';
import { test, expect } from '../support/fixtures';

const sessionRow = (page: Page, name: string) => page.getByTestId('sessions-panel').getByRole('button', { name, exact: true });

async function openSession(page: Page, name: string): Promise<void> {
	await sessionRow(page, name).click();
	await expect(page.getByRole('banner')).toContainText(`/ ${name}`);
}

/** Fakes the page's clock, stopped: its timers fire only when the test lets time pass. */
async function stopClock(page: Page): Promise<void> {
	const start = new Date('2026-03-02T09:00:00Z').getTime();
	await page.clock.install({ time: start });
	await page.clock.pauseAt(start + 1000);
}

test.describe('PII dictionary', () => {
	async function openDictionary(page: Page) {
		await page.getByRole('button', { name: 'PII dictionary' }).click();
		return page.getByTestId('dictionary-panel');
	}

	test('groups by type sorted without case or accents; the count includes deanonymized entries; manual tag; the top bar swaps panels', async ({
		app,
		stub
	}) => {
		const s = stub.addSession('S');
		for (const name of ['émile', 'Alice', 'bob']) stub.addEntity(s.id, 'PERSONNE', name);
		stub.addEntity(s.id, 'LIEU', 'Paris', { is_deanonymized: true });
		stub.addEntity(s.id, 'PERSONNE', 'Zoé Martin', { is_deanonymized: true });
		stub.addEntity(s.id, 'EMAIL', 'a@b.fr', { is_manual: true });
		stub.addEntity(s.id, 'NRP', 'bouddhiste');
		await app.open({ locale: 'en' });
		const { page } = app;
		await openSession(page, 'S');
		const panel = await openDictionary(page);

		await expect(panel.getByRole('heading', { level: 2 })).toHaveText('PII dictionary 7 entries');
		await expect(panel.getByRole('heading', { level: 3 })).toHaveText(['Emails (1)', 'NRP (1)', 'Persons (3)']);
		const persons = panel.getByRole('region', { name: 'Persons' }).getByRole('button');
		await expect(persons).toHaveText([/^Alice\s*→\s*PERSONNE_\d+\s*$/, /^bob\s*→/, /^émile\s*→/]);
		await expect(panel.getByText('Paris')).toHaveCount(0);
		await expect(panel.getByRole('region', { name: 'Emails' }).getByTitle('Added manually')).toHaveText('manual');
		// NRP is not in the dictionary's colour list: it shows grey.
		await expect(panel.locator('[data-entity-type="NRP"] .dot')).toHaveCSS('background-color', 'rgb(148, 163, 184)');
		await expect(page.getByTestId('documents-panel')).toHaveCount(0);

		await page.getByRole('button', { name: 'Deanonymize text' }).click();
		await expect(panel).toHaveCount(0);
		await expect(page.getByRole('region', { name: 'Deanonymize' })).toBeVisible();
		await openDictionary(page);
		await expect(page.getByRole('region', { name: 'Deanonymize' })).toHaveCount(0);
		await page.getByRole('button', { name: 'PII dictionary' }).click();
		await expect(page.getByTestId('documents-panel')).toBeVisible();
	});

	test('an entry opens the popup below its row; a change reloads the list; a drift refusal locks the pseudonym; a network failure reconciles', async ({
		app,
		stub
	}) => {
		const s = stub.addSession('S');
		const alice = stub.addEntity(s.id, 'PERSONNE', 'Alice');
		stub.addEntity(s.id, 'PERSONNE', 'Bruno');
		await app.open({ locale: 'en' });
		const { page } = app;
		await openSession(page, 'S');
		const panel = await openDictionary(page);
		const row = panel.getByRole('button', { name: /^Alice/ });

		await row.click();
		await expect(row).toHaveClass(/selected/);
		const popup = page.getByTestId('entity-popup');
		await expect(popup).toBeVisible();
		const rowBox = (await row.boundingBox())!;
		const popupBox = (await popup.boundingBox())!;
		expect(popupBox.x).toBeCloseTo(rowBox.x + 16, 0);
		expect(popupBox.y).toBeCloseTo(rowBox.y + rowBox.height + 4, 0);

		await popup.getByRole('button', { name: 'Change pseudonym' }).click();
		await popup.getByRole('textbox').fill('CLIENT_A');
		await popup.getByRole('button', { name: 'Save' }).click();
		await expect(popup).toHaveCount(0);
		await expect(panel.getByRole('button', { name: /^Alice/ })).toHaveText(/CLIENT_A/);
		expect(stub.sent('editMapping').map((r) => [r.path.split('/').pop(), r.json])).toEqual([
			[String(alice.id), { action: 'change_pseudonym', new_pseudonym: 'CLIENT_A', confirm_merge: false, scope: null }]
		]);

		stub.refuse('editMapping', refusals.regenerationRefusedDrift(['CLIENT_A', 'CLIENT_A']));
		await panel.getByRole('button', { name: /^Alice/ }).click();
		await popup.getByRole('button', { name: 'Change type' }).click();
		await popup.getByRole('button', { name: 'Save' }).click();
		await expect(popup).toContainText('Change refused — this document contains occurrences of CLIENT_A created by');
		await expect(panel.getByRole('button', { name: /^Alice/ }).getByRole('img', { name: /^Renaming unavailable/ })).toBeVisible();
		await expect(panel.getByRole('button', { name: /^Bruno/ }).getByRole('img')).toHaveCount(0);

		const loads = stub.sent('mappings').length;
		stub.override('PATCH', /\/mappings\//, { drop: true }, 1);
		await popup.getByRole('button', { name: 'Cancel' }).click();
		await popup.getByRole('button', { name: 'De-anonymize' }).click();
		await expect(popup).toHaveCount(0);
		await expect(page.getByText('Connection problem — the current state was reloaded.', { exact: false })).toBeVisible();
		expect(stub.sent('mappings')).toHaveLength(loads + 1);
	});

	test('adding terms: every message, the field emptied, the type kept', async ({ app, stub }) => {
		const s = stub.addSession('S');
		const alice = stub.addEntity(s.id, 'PERSONNE', 'Alice');
		await app.open({ locale: 'en' });
		const { page } = app;
		await openSession(page, 'S');
		const panel = await openDictionary(page);
		const field = panel.getByPlaceholder('Term to always anonymize…');
		const add = panel.getByRole('button', { name: 'Add' });

		await expect(add).toBeDisabled();
		await field.fill('  ');
		await expect(add).toBeDisabled();
		await expect(field).toHaveAttribute('maxlength', '200');

		await field.fill(' ?!… ');
		await add.click();
		await expect(panel.getByRole('alert')).toHaveText('Enter a term containing at least one letter or digit.');
		await field.fill('alice');
		await expect(panel.getByRole('alert')).toHaveCount(0);
		await field.press('Enter');
		await expect(panel.getByRole('alert')).toHaveText(`“alice” is already in the dictionary as ${alice.pseudonym}.`);

		stub.override('POST', /\/mappings$/, { status: 500, body: { detail: 'database is locked' } }, 1);
		await field.fill('Acme');
		await add.click();
		await expect(panel.getByRole('alert')).toHaveText('database is locked');

		await panel.getByRole('combobox').selectOption('ORGANISATION');
		await add.click();
		await expect(panel.getByRole('status')).toHaveText(/^“Acme” added as ORGANISATION_\d+\.$/);
		await expect(panel.getByRole('alert')).toHaveCount(0);
		await expect(field).toHaveValue('');
		await expect(panel.getByRole('combobox')).toHaveValue('ORGANISATION');
		await expect(panel.getByRole('region', { name: 'Organizations' })).toContainText('Acme');
		expect(stub.sent('addMapping').map((r) => r.json)).toEqual([
			{ original_text: '?!…', entity_type: null },
			{ original_text: 'alice', entity_type: null },
			{ original_text: 'Acme', entity_type: null },
			{ original_text: 'Acme', entity_type: 'ORGANISATION' }
		]);
	});

	test('a dictionary that fails to load shows the error in place of the list', async ({ app, stub }) => {
		stub.addSession('S');
		stub.refuse('mappings', { status: 500, body: 'boom' });
		await app.open({ locale: 'en' });
		await openSession(app.page, 'S');
		const panel = await openDictionary(app.page);
		await expect(panel.getByRole('alert')).toHaveText('ApiError: API 500: boom');
	});
});

test.describe('deanonymize panel', () => {
	async function openDeanon(page: Page) {
		await page.getByRole('button', { name: 'Deanonymize text' }).click();
		return page.getByTestId('deanonymize-panel');
	}

	function seedPerson(stub: StubBackend) {
		const s = stub.addSession('S');
		return stub.addEntity(s.id, 'PERSONNE', 'Jean Dupont');
	}

	test('text both ways, with copy; Clear empties and closes; Escape closes', async ({ app, stub, context }) => {
		await context.grantPermissions(['clipboard-read', 'clipboard-write']);
		const person = seedPerson(stub);
		await app.open({ locale: 'en' });
		const { page } = app;
		await openSession(page, 'S');
		const panel = await openDeanon(page);
		const input = panel.getByRole('textbox');
		const action = panel.getByRole('button', { name: 'Deanonymize', exact: true });
		const result = panel.getByTestId('deanon-result');

		await expect(action).toBeDisabled();
		await expect(result).toHaveText('The deanonymized text will appear here.');
		await expect(panel.getByRole('button', { name: 'Copy' })).toHaveCount(0);
		await input.fill(`Bonjour ${person.pseudonym},\nmerci.`);
		await action.click();
		await expect(result).toHaveText('Bonjour Jean Dupont,\nmerci.');
		await panel.getByRole('button', { name: 'Copy' }).click();
		expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('Bonjour Jean Dupont,\nmerci.');

		await panel.getByRole('button', { name: 'Switch between deanonymize and anonymize' }).click();
		await expect(page.getByRole('region', { name: 'Anonymize' })).toBeVisible();
		await expect(result).toHaveText('The anonymized text will appear here.');
		await expect(panel.getByRole('button', { name: 'Deanonymize a file' })).toHaveCount(0);
		await input.fill('Jean Dupont a signé.');
		await panel.getByRole('button', { name: 'Anonymize', exact: true }).click();
		await expect(result).toHaveText(`${person.pseudonym} a signé.`);

		stub.refuse('anonymizeText', { status: 500, body: 'boom' });
		await panel.getByRole('button', { name: 'Anonymize', exact: true }).click();
		await expect(result).toHaveText('Error: ApiError: API 500: boom');

		await panel.getByRole('button', { name: 'Clear' }).click();
		await expect(panel).toHaveCount(0);
		await openDeanon(page);
		await expect(panel.getByRole('textbox')).toHaveValue('');
		await page.keyboard.press('Escape');
		await expect(panel).toHaveCount(0);
		await expect(page.getByTestId('documents-panel')).toBeVisible();
	});

	test('three dropped files with a PDF second: the first saved, the error names the second, one not processed', async ({ app, stub }) => {
		const person = seedPerson(stub);
		const files = {
			'/home/me/reponse.txt': `Cher ${person.pseudonym}`,
			'/home/me/scan.pdf': '%PDF-1.4',
			'/home/me/notes.md': 'rien'
		};
		await app.open({ locale: 'en', shell: { files, saveAnswers: ['/home/me/out/reponse_deanonymized.txt'] } });
		const { page } = app;
		await openSession(page, 'S');
		const panel = await openDeanon(page);
		const position = { x: 600, y: 300 };

		await app.shell!.dragDrop({ type: 'enter', paths: Object.keys(files), position });
		await expect(panel.getByText('Drop files to deanonymize them')).toBeVisible();
		await app.shell!.dragDrop({ type: 'drop', paths: Object.keys(files), position });
		await expect(panel.getByText('Drop files to deanonymize them')).toHaveCount(0);

		await expect(panel.getByRole('alert')).toHaveText(
			'scan.pdf: unsupported format — use .docx, .pptx, .xlsx, .txt, .md or .csv. Not processed: 1 remaining file(s).'
		);
		expect(stub.sent('deanonymizeDocument')).toHaveLength(2);
		const [dialog] = await app.shell!.calls('dialog.save');
		expect(dialog.args[0]).toEqual({ defaultPath: 'reponse_deanonymized.txt', filters: [{ name: 'TXT file', extensions: ['txt'] }] });
		const written = await app.shell!.written();
		expect(Buffer.from(written['/home/me/out/reponse_deanonymized.txt']).toString()).toBe('Cher Jean Dupont');
	});

	test('outside the shell a chosen file is downloaded; a cancelled run leaves no trace after a switch to anonymize mode', async ({
		app,
		stub
	}) => {
		const person = seedPerson(stub);
		await app.open({ locale: 'en' });
		const { page } = app;
		await openSession(page, 'S');
		const panel = await openDeanon(page);
		const chooser = panel.getByTestId('deanon-chooser');
		await expect(chooser).toHaveAttribute('accept', '.docx,.pptx,.xlsx,.txt,.md,.csv');

		const download = page.waitForEvent('download');
		await chooser.setInputFiles([{ name: 'memo.txt', mimeType: 'text/plain', buffer: Buffer.from(`Pour ${person.pseudonym}`) }]);
		expect((await download).suggestedFilename()).toBe('memo_deanonymized.txt');
		await expect(panel.getByRole('status')).toHaveText('Downloaded memo_deanonymized.txt');

		stub.override('POST', /\/deanonymize-document$/, { delayMs: 5000, passThrough: true }, 1);
		const answered = page.waitForResponse((r) => r.url().endsWith('/deanonymize-document'));
		let downloads = 0;
		page.on('download', () => downloads++);
		await chooser.setInputFiles([{ name: 'slow.txt', mimeType: 'text/plain', buffer: Buffer.from('x') }]);
		const fileButton = panel.getByRole('button', { name: 'Deanonymizing…' });
		await expect(fileButton).toBeDisabled();
		await panel.getByRole('button', { name: 'Switch between deanonymize and anonymize' }).click();
		await expect(page.getByRole('region', { name: 'Anonymize' })).toBeVisible();
		await answered;
		// A moment for the outdated run to take its next step, which must change nothing.
		await page.waitForTimeout(300);
		await panel.getByRole('button', { name: 'Switch between deanonymize and anonymize' }).click();
		await expect(panel.getByRole('button', { name: 'Deanonymize a file' })).toBeEnabled();
		await expect(panel.getByRole('alert')).toHaveCount(0);
		await expect(panel.getByRole('status')).toHaveCount(0);
		expect(downloads).toBe(0);
	});
});

test.describe('session search palette', () => {
	const field = (page: Page) => page.getByPlaceholder('Search all documents of the session…');

	test('quick typing sends one search 200 ms after the last key; the status and list follow the answer', async ({ app, stub }) => {
		const s = stub.addSession('S');
		stub.addDocument(s.id, 'a.md', 'done', { source: 'Le bail de Lyon.\n\nLyon encore.' });
		await stopClock(app.page);
		await app.open({ locale: 'en' });
		const { page } = app;
		await openSession(page, 'S');
		await page.keyboard.press('Control+Shift+F');
		await expect(field(page)).toBeFocused();
		await expect(page.getByText('Type to search across all documents in this session.')).toBeVisible();

		for (const key of 'lyon') {
			await page.keyboard.type(key);
			await page.clock.runFor(150);
		}
		await page.clock.runFor(49);
		expect(stub.sent('search')).toHaveLength(0);
		await page.clock.runFor(1);
		await expect.poll(() => stub.sent('search').map((r) => r.json)).toEqual([{ query: 'lyon', view_mode: 'review' }]);

		await expect(page.getByRole('dialog').getByRole('status')).toHaveText('2 matches in 1 documents');
		const rows = page.getByTestId('search-results').locator('[data-flat-idx]');
		await expect(rows).toHaveCount(2);
		await expect(rows.nth(0).locator('mark')).toHaveText('Lyon');
		await expect(rows.nth(0)).toHaveText(/^1\s*Le bail de Lyon\.$/);

		stub.refuse('search', { status: 500, body: 'index missing' });
		await page.keyboard.type('s');
		await page.clock.runFor(200);
		await expect(page.getByTestId('search-results').getByRole('alert')).toHaveText('ApiError: API 500: index missing');
		await page.keyboard.press('Control+a');
		await page.keyboard.press('Backspace');
		await expect(page.getByText('Type to search across all documents in this session.')).toBeVisible();
	});

	test('Down wraps from the last match to the first, Up back to the last; Enter opens the document scrolled to that match', async ({
		app,
		stub
	}) => {
		const s = stub.addSession('S');
		const filler = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => `Paragraphe ${from + i} sans rien.`);
		stub.addDocument(s.id, 'premier.md', 'done', {
			source: [...filler(0, 5), 'Visite chez Marchand.', ...filler(5, 60)].join('\n\n')
		});
		stub.addDocument(s.id, 'second.md', 'done', {
			source: ['Le premier Marchand est ici.', ...filler(0, 80), 'Le dernier marchand est là.', ...filler(80, 120)].join('\n\n')
		});
		await app.open({ locale: 'en' });
		const { page } = app;
		await openSession(page, 'S');
		// Another document already open: the match must be looked for in the one being opened.
		await page.getByTestId('documents-panel').getByRole('button', { name: 'premier.md', exact: true }).click();
		await expect(page.locator('.doc-viewer')).toContainText('Visite chez Marchand.');
		await page.keyboard.press('Control+Shift+F');
		await field(page).fill('marchand');
		const rows = page.getByTestId('search-results').locator('[data-flat-idx]');
		await expect(rows).toHaveCount(3);
		const selectedIdx = () => page.locator('[data-flat-idx].selected').getAttribute('data-flat-idx');

		expect(await selectedIdx()).toBe('0');
		for (const expected of ['1', '2', '0']) {
			await field(page).press('ArrowDown');
			await expect.poll(selectedIdx).toBe(expected);
		}
		await field(page).press('ArrowUp');
		await expect.poll(selectedIdx).toBe('2');
		await field(page).press('Enter');

		await expect(field(page)).toHaveCount(0);
		await expect(page.getByTestId('documents-panel').getByRole('button', { name: 'second.md', exact: true })).toHaveClass(/selected/);
		const viewer = page.locator('.doc-viewer');
		await expect(viewer.getByText('Le dernier marchand est là.')).toBeInViewport();
		await expect(viewer.getByText('Le premier Marchand est ici.')).not.toBeInViewport();
	});

	test('Escape closes only the palette, not the report or settings dialogs', async ({ app, stub }) => {
		stub.addSession('S');
		await app.open({ locale: 'en', shell: true });
		const { page } = app;
		await openSession(page, 'S');
		await page.getByRole('button', { name: 'Report a problem' }).click();
		const report = page.getByRole('dialog', { name: 'Report a problem' });
		await expect(report).toBeVisible();
		await app.shell!.emit('open-settings');
		await expect(page.getByRole('dialog', { name: 'Settings' })).toBeVisible();

		await page.keyboard.press('Control+Shift+F');
		await expect(field(page)).toBeFocused();
		await field(page).press('Escape');
		await expect(field(page)).toHaveCount(0);
		await expect(report).toBeVisible();
		await expect(page.getByRole('dialog', { name: 'Settings' })).toBeVisible();

		await page.keyboard.press('Control+Shift+F');
		await expect(field(page)).toBeFocused();
		await page.getByTestId('search-palette-backdrop').click({ position: { x: 5, y: 5 } });
		await expect(field(page)).toHaveCount(0);
		await expect(report).toBeVisible();
	});
});
