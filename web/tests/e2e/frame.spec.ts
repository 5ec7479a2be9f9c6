/**
 * The frame around every screen: start-up against a slow backend, the analyzer badge, global
 * shortcuts, the settings dialog, the issue report, the self-update in the shell, the error
 * screen and the desktop-mode redirects.
 */

import { test, expect, type App } from '../support/fixtures';
import type { StubBackend } from '../support/stubBackend';
import type { Page } from '@playwright/test';

const storedSettings = (page: Page) =>
	page.evaluate(() => JSON.parse(localStorage.getItem('brisel-settings') ?? 'null'));

/** Waits until the start-up has loaded the session list (the shortcuts are registered then). */
async function sessionsLoaded(stub: StubBackend) {
	await expect.poll(() => stub.seen('GET', /^\/api\/sessions$/).length).toBe(1);
}

test.describe('start-up', () => {
	test('a backend that answers only on the fifth try: starting screen, then the sessions, none selected', async ({
		app,
		stub
	}) => {
		stub.addSession('Contrats');
		stub.addDocument(1, 'bail.pdf');
		stub.knobs.healthFailures = 4;
		await app.open({ locale: 'en', waitReady: false });

		await expect(app.page.getByText('Starting backend...')).toBeVisible();
		await expect(app.page.getByTestId('sessions-panel')).toBeVisible({ timeout: 15_000 });
		await expect(app.page.getByText('Starting backend...')).toBeHidden();

		const health = stub.seen('GET', /^\/health$/);
		expect(health).toHaveLength(5);
		// Four pauses of 1000 ms between the tries.
		expect(health[4].at - health[0].at).toBeGreaterThanOrEqual(3900);
		const sessions = stub.seen('GET', /^\/api\/sessions$/);
		expect(sessions).toHaveLength(1);
		expect(sessions[0].at).toBeGreaterThanOrEqual(health[4].at);
		// No session was selected, so no document list was asked for.
		expect(stub.seen('GET', /\/documents$/)).toHaveLength(0);
	});

	test('the NER badge goes at the next poll after the analyzer is ready, and polling stops', async ({ app, stub }) => {
		stub.knobs.analyzerReady = false;
		await app.page.clock.install();
		await app.open({ locale: 'en' });
		const badge = app.page.getByText('Loading NER...');
		await expect(badge).toBeVisible();

		await app.page.clock.runFor(2000);
		await expect.poll(() => stub.seen('GET', /^\/health$/).length).toBe(3);
		await expect(badge).toBeVisible();

		stub.knobs.analyzerReady = true;
		await app.page.clock.runFor(2000);
		await expect(badge).toBeHidden();
		const calls = stub.seen('GET', /^\/health$/).length;
		await app.page.clock.runFor(20_000);
		// Give a stray request time to arrive before counting.
		await app.page.waitForTimeout(300);
		expect(stub.seen('GET', /^\/health$/)).toHaveLength(calls);
	});
});

test.describe('shell events and language', () => {
	test('the page pushes its language to the menu, and "open-settings" opens the dialog', async ({ app, stub }) => {
		await app.open({ locale: 'fr', shell: true, waitReady: false });
		await expect.poll(async () => (await app.shell!.invoked('set_menu_locale')).map((c) => c.args[1])).toEqual([
			{ locale: 'fr' }
		]);
		await sessionsLoaded(stub);

		await app.shell!.emit('open-settings');
		const dialog = app.page.getByRole('dialog');
		await expect(dialog.getByRole('heading', { name: 'Réglages' })).toBeVisible();

		await dialog.getByRole('button', { name: 'English' }).click();
		await expect(dialog.getByRole('heading', { name: 'Settings' })).toBeVisible();
		await expect(dialog.getByRole('button', { name: 'English' })).toHaveAttribute('aria-pressed', 'true');
		await expect.poll(async () => (await app.shell!.invoked('set_menu_locale')).map((c) => c.args[1])).toEqual([
			{ locale: 'fr' },
			{ locale: 'en' }
		]);
		expect(await app.page.evaluate(() => localStorage.getItem('brisel-locale'))).toBe('en');
	});

	test('outside the shell nothing is pushed and nothing fails', async ({ app, stub }) => {
		await app.open({ locale: 'en', waitReady: false });
		await sessionsLoaded(stub);
		expect(app.console.filter((line) => line.startsWith('pageerror'))).toEqual([]);
	});
});

test.describe('settings dialog', () => {
	async function openSettings(app: App) {
		await app.shell!.emit('open-settings');
		await expect(app.page.getByRole('dialog')).toBeVisible();
		return app.page.getByRole('dialog');
	}

	test('a prefix field keeps upper-case letters, digits and "_", at most 30, and saves at once', async ({
		app,
		stub
	}) => {
		await app.open({ locale: 'en', shell: true, waitReady: false });
		await sessionsLoaded(stub);
		await openSettings(app);

		const person = app.page.locator('#prefix-PERSONNE');
		await expect(person).toHaveValue('PERSON');
		await expect(person).toHaveAttribute('placeholder', 'PERSONNE');
		await person.fill('');
		await person.pressSequentially('a-b c9_');
		await expect(person).toHaveValue('ABC9_');
		expect((await storedSettings(app.page)).pseudonymPrefixes.PERSONNE).toBe('ABC9_');

		const place = app.page.locator('#prefix-LIEU');
		await place.fill('x'.repeat(40));
		await expect(place).toHaveValue('X'.repeat(30));
		expect((await storedSettings(app.page)).pseudonymPrefixes.LIEU).toBe('X'.repeat(30));

		// Tab belongs to the view-mode shortcut, even in a text field: the focus stays.
		await place.press('Tab');
		await expect(place).toBeFocused();
	});

	test('English to French: default prefixes follow the language, custom ones stay', async ({ app, stub }) => {
		await app.open({
			locale: 'en',
			shell: true,
			waitReady: false,
			settings: { pseudonymPrefixes: { ORGANISATION: 'CLIENT' } }
		});
		await sessionsLoaded(stub);
		const dialog = await openSettings(app);
		await expect(app.page.locator('#prefix-PERSONNE')).toHaveValue('PERSON');

		await dialog.getByRole('button', { name: 'Français' }).click();
		await expect(app.page.locator('#prefix-PERSONNE')).toHaveValue('PERSONNE');
		await expect(app.page.locator('#prefix-ORGANISATION')).toHaveValue('CLIENT');
		await expect(app.page.locator('#prefix-TELEPHONE')).toHaveValue('TELEPHONE');
		const saved = await storedSettings(app.page);
		expect(saved.pseudonymPrefixes).toMatchObject({ PERSONNE: 'PERSONNE', ORGANISATION: 'CLIENT', LIEU: 'LIEU' });

		// Reset takes the defaults of the language chosen now.
		await app.page.locator('#prefix-URL').fill('LINK');
		await dialog.getByRole('button', { name: 'Rétablir les valeurs par défaut' }).click();
		await expect(app.page.locator('#prefix-ORGANISATION')).toHaveValue('ORGANISATION');
		await expect(app.page.locator('#prefix-URL')).toHaveValue('URL');
	});

	test('stored settings: a zero width keeps its start value, unknown types are ignored, the form has four members', async ({
		app,
		stub
	}) => {
		await app.open({
			locale: 'en',
			shell: true,
			waitReady: false,
			settings: {
				sessionPanelWidth: 300,
				documentPanelWidth: 0,
				pseudonymPrefixes: { PERSONNE: 'CLIENT', IBAN: 'BANK', LIEU: 12 }
			}
		});
		await sessionsLoaded(stub);
		await openSettings(app);
		await expect(app.page.locator('#prefix-PERSONNE')).toHaveValue('CLIENT');
		await expect(app.page.locator('#prefix-LIEU')).toHaveValue('PLACE');

		await app.page.locator('#prefix-EMAIL').fill('MAIL');
		const saved = await storedSettings(app.page);
		expect(Object.keys(saved).sort()).toEqual(['documentPanelWidth', 'drawerWidth', 'pseudonymPrefixes', 'sessionPanelWidth']);
		expect(saved).toMatchObject({ sessionPanelWidth: 300, documentPanelWidth: 240, drawerWidth: 380 });
		expect(Object.keys(saved.pseudonymPrefixes)).not.toContain('IBAN');
	});

	test('stored text that is not JSON is ignored', async ({ app, stub }) => {
		await app.open({ locale: 'fr', shell: true, waitReady: false, settings: '{not json' });
		await sessionsLoaded(stub);
		await openSettings(app);
		await expect(app.page.locator('#prefix-PERSONNE')).toHaveValue('PERSONNE');
	});

	test('the backdrop and the close button close the dialog, a click inside does not', async ({ app, stub }) => {
		await app.open({ locale: 'en', shell: true, waitReady: false });
		await sessionsLoaded(stub);
		const dialog = await openSettings(app);
		await dialog.getByRole('heading', { name: 'Settings' }).click();
		await expect(dialog).toBeVisible();
		await app.page.mouse.click(5, 5);
		await expect(dialog).toBeHidden();

		await openSettings(app);
		await app.page.getByTitle('Close').click();
		await expect(app.page.getByRole('dialog')).toBeHidden();
	});
});

test.describe('self-update in the shell', () => {
	test('download, install and relaunch, each step in updater.log', async ({ app, stub }) => {
		await app.open({
			locale: 'en',
			shell: { update: { status: 'installed', version: '1.5.0' }, updateDelayMs: 3000 },
			waitReady: false
		});
		await sessionsLoaded(stub);
		await expect.poll(async () => (await app.shell!.invoked('check_and_install_update')).length).toBe(1);
		await app.shell!.emit('update-download-starting', '1.5.0');
		await expect(app.page.getByText('Downloading update 1.5.0...')).toBeVisible();

		await expect(app.page.getByText('Update ready. Restarting...')).toBeVisible({ timeout: 10_000 });
		await expect.poll(async () => (await app.shell!.calls('process.relaunch')).length).toBe(1);
		const log = (await app.shell!.textFiles())['appData:updater.log'];
		expect(log).toMatch(
			/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[updater\] Checking for updates\.\.\.\n\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[updater\] Installed 1\.5\.0, relaunching\.\.\.\n$/
		);
		expect(await app.shell!.listenerCount('update-download-starting')).toBe(0);
	});

	test('a failed update shows the error and the log path; dismissing closes it', async ({ app, stub }) => {
		await app.open({
			locale: 'en',
			shell: { update: { reject: 'signature mismatch' }, appDataDir: '/home/ana/.local/share/fr.brisel.server/' },
			waitReady: false
		});
		await sessionsLoaded(stub);
		const banner = app.page.getByTestId('update-banner');
		await expect(banner).toContainText('Update to  failed.');
		await expect(banner).toContainText('signature mismatch');
		await expect(banner).toContainText('Log: /home/ana/.local/share/fr.brisel.server/updater.log');
		const log = (await app.shell!.textFiles())['appData:updater.log'];
		expect(log.split('\n').map((line) => line.slice(25))).toEqual([
			'[updater] Checking for updates...',
			'[updater] Update failed: signature mismatch',
			''
		]);
		expect(app.console).toContain('log: [updater] Update failed: signature mismatch');

		await banner.getByRole('button', { name: 'Dismiss' }).click();
		await expect(banner).toBeHidden();
		expect(await app.shell!.listenerCount('update-download-starting')).toBe(0);
	});

	test('no update: a log line and no banner; a failing log write only reaches the console', async ({ app, stub }) => {
		await app.open({ locale: 'en', shell: { update: { status: 'no-update' }, failAppend: true }, waitReady: false });
		await sessionsLoaded(stub);
		await expect.poll(() => app.console.some((line) => line.includes('[updater] No update available'))).toBe(true);
		expect(app.console.filter((line) => line.startsWith('error: [updater] log write failed'))).toHaveLength(2);
		await expect(app.page.getByTestId('update-banner')).toHaveCount(0);
		expect(await app.shell!.invoked('check_and_install_update')).toHaveLength(1);
	});

	test('outside the shell there is no update check', async ({ app, stub }) => {
		await app.open({ locale: 'en', waitReady: false });
		await sessionsLoaded(stub);
		expect(app.console.filter((line) => line.includes('[updater]'))).toEqual([]);
	});
});

test.describe('issue report', () => {
	async function openReport(app: App, session: string | null) {
		if (session) await app.page.getByRole('button', { name: session }).first().click();
		await app.page.getByRole('button', { name: 'Report a problem' }).click();
		const dialog = app.page.getByRole('dialog');
		await expect(dialog.getByRole('heading', { name: 'Report a problem' })).toBeVisible();
		return dialog;
	}

	test('with the session documents: uploaded to the reserved URL, then the report names the upload', async ({ app, stub }) => {
		stub.addSession('Contrats', 1);
		stub.addDocument(1, 'bail.pdf');
		stub.addDocument(1, 'avenant.docx');
		await app.open({ locale: 'en' });
		const dialog = await openReport(app, 'Contrats');

		await expect(dialog.getByRole('checkbox')).toBeChecked();
		await expect(dialog).toContainText('Send all 2 session documents in their original formats to Brisel support');
		await expect(dialog).toContainText('• bail.pdf');
		await expect(dialog).toContainText('• avenant.docx');
		const send = dialog.getByRole('button', { name: 'Send with 2 documents' });
		await expect(send).toBeDisabled();
		await dialog.getByRole('textbox').fill('   ');
		await expect(send).toBeDisabled();
		await dialog.getByRole('textbox').fill('  Export is empty  ');
		await send.click();

		await expect(dialog).toContainText('Report and 2 original session documents sent successfully.');
		await expect(dialog).toContainText('The documents have already been transmitted to Brisel support.');
		expect(stub.report.uploads).toHaveLength(1);
		const { reservation, bytes } = stub.report.uploads[0];
		expect(reservation).toMatchObject({ filename: 'brisel-session-documents.zip', documentCount: 2 });
		expect(bytes?.toString()).toBe('PK-stub-archive:bail.pdf,avenant.docx');
		expect(reservation.size).toBe(bytes?.length);
		expect(stub.report.reports).toEqual([
			{ message: 'Export is empty', attachment: { uploadId: reservation.uploadId, documentCount: 2, size: bytes?.length } }
		]);
		// The report service gets no cookie of the backend.
		stub.seen('*', /^\/__(report|upload)/).forEach((r) => expect(r.headers.cookie).toBeUndefined());

		await dialog.getByRole('button', { name: 'Close', exact: true }).click();
		await expect(dialog).toBeHidden();
	});

	test('missing originals (409): the message says so; unticked, the report goes alone', async ({ app, stub }) => {
		stub.addSession('Contrats', 1);
		stub.addDocument(1, 'bail.pdf');
		stub.override('GET', /\/report-archive$/, { status: 409, body: { detail: 'Original files missing' } });
		await app.open({ locale: 'en' });
		const dialog = await openReport(app, 'Contrats');

		await dialog.getByRole('textbox').fill('Crash on export');
		await dialog.getByRole('button', { name: 'Send with the document' }).click();
		await expect(dialog).toContainText('Some original session files are no longer on disk.');
		expect(stub.report.reports).toHaveLength(0);

		await dialog.getByRole('checkbox').uncheck();
		await expect(dialog).not.toContainText('• bail.pdf');
		await dialog.getByRole('button', { name: 'Send', exact: true }).click();
		await expect(dialog).toContainText('Report sent successfully. Thank you!');
		await expect(dialog).not.toContainText('already been transmitted');
		expect(stub.report.reports).toEqual([{ message: 'Crash on export' }]);
		expect(stub.report.uploads).toHaveLength(0);
	});

	test('an upload URL on another origin: the generic error and nothing is uploaded', async ({ app, stub }) => {
		stub.addSession('Contrats', 1);
		stub.addDocument(1, 'bail.pdf');
		stub.override('POST', /^\/__report\/api\/report\/upload$/, {
			body: { uploadId: 'x', uploadUrl: 'https://elsewhere.example/__upload/x' }
		});
		await app.open({ locale: 'en' });
		const dialog = await openReport(app, 'Contrats');
		await dialog.getByRole('textbox').fill('Wrong pseudonym');
		await dialog.getByRole('button', { name: 'Send with the document' }).click();

		await expect(dialog).toContainText('Failed to send report. Please try again.');
		await expect(dialog.getByRole('textbox')).toHaveValue('Wrong pseudonym');
		expect(stub.seen('PUT', /.*/)).toHaveLength(0);
		expect(stub.report.reports).toHaveLength(0);
	});

	test('too large for the upload service (413)', async ({ app, stub }) => {
		stub.addSession('Contrats', 1);
		stub.addDocument(1, 'scan.pdf');
		stub.override('POST', /^\/__report\/api\/report\/upload$/, { status: 413, body: { detail: 'too large' } });
		await app.open({ locale: 'en' });
		const dialog = await openReport(app, 'Contrats');
		await dialog.getByRole('textbox').fill('Slow OCR');
		await dialog.getByRole('button', { name: 'Send with the document' }).click();
		await expect(dialog).toContainText('The session documents are too large to send with a report.');
	});

	test('Escape closes the report dialog first, then the settings dialog', async ({ app }) => {
		await app.open({ locale: 'en', shell: true });
		await app.page.getByRole('button', { name: 'Report a problem' }).click();
		await app.shell!.emit('open-settings');
		await expect(app.page.getByRole('dialog')).toHaveCount(2);

		await app.page.keyboard.press('Escape');
		await expect(app.page.getByRole('heading', { name: 'Report a problem' })).toBeHidden();
		await expect(app.page.getByRole('heading', { name: 'Settings' })).toBeVisible();
		await app.page.keyboard.press('Escape');
		await expect(app.page.getByRole('dialog')).toHaveCount(0);
	});
});

test.describe('global shortcuts', () => {
	test('Tab cycles the view mode inside a text field; Ctrl+F focuses the document search, Ctrl+Shift+F opens the palette', async ({
		app,
		stub
	}) => {
		stub.addSession('Contrats', 1);
		stub.addDocument(1, 'bail.pdf');
		await app.open({ locale: 'en' });
		await app.page.getByRole('button', { name: 'Contrats' }).first().click();
		await app.page.getByRole('button', { name: /bail\.pdf/ }).first().click();
		const review = app.page.getByRole('button', { name: 'Review', exact: true });
		const anonymized = app.page.getByRole('button', { name: 'Anonymized', exact: true });
		await expect(review).toHaveAttribute('aria-pressed', 'true');

		const search = app.page.locator('[data-search-input]');
		await search.focus();
		await app.page.keyboard.press('Tab');
		await expect(anonymized).toHaveAttribute('aria-pressed', 'true');
		await expect(search).toBeFocused();
		await app.page.keyboard.press('Tab');
		await expect(review).toHaveAttribute('aria-pressed', 'true');

		await search.blur();
		await app.page.keyboard.press('Control+f');
		await expect(search).toBeFocused();
		await search.blur();
		await app.page.keyboard.press('Control+Shift+F');
		await expect(app.page.getByTestId('search-palette-backdrop')).toBeVisible();
		await expect(search).not.toBeFocused();
		// Keys typed in the open palette stay there: Tab does not switch the view mode.
		await app.page.keyboard.press('Tab');
		await expect(review).toHaveAttribute('aria-pressed', 'true');
	});
});

test.describe('notices', () => {
	async function openDocument(app: App, stub: StubBackend) {
		stub.addSession('Contrats', 1);
		stub.addDocument(1, 'bail.pdf');
		await app.open({ locale: 'en' });
		await app.page.getByRole('button', { name: 'Contrats' }).first().click();
		await app.page.getByRole('button', { name: /bail\.pdf/ }).first().click();
		await expect(app.page.getByRole('button', { name: 'Review', exact: true })).toBeVisible();
	}

	test('an undo refused for drift shows the drift notice until 8 s after the last refusal', async ({ app, stub }) => {
		stub.override('POST', /\/undo$/, { status: 409, body: { detail: { code: 'undo_refused_drift', pseudonym: 'PERSONNE_1' } } });
		await app.page.clock.install();
		await openDocument(app, stub);

		const notice = app.page.getByTestId('drift-notice');
		await app.page.keyboard.press('Control+z');
		await expect(notice).toContainText('Undo refused — the occurrences of PERSONNE_1 in this document are out of sync');
		await expect(notice).toContainText('⚠');
		await app.page.clock.runFor(5000);
		// Command+Z is the same shortcut; the new refusal restarts the 8 s.
		await app.page.keyboard.press('Meta+z');
		await expect.poll(() => stub.seen('POST', /\/undo$/).length).toBe(2);
		await app.page.clock.runFor(7000);
		await expect(notice).toBeVisible();
		await app.page.clock.runFor(1500);
		await expect(notice).toBeHidden();
	});

	test('connection notices: amber when the state was reloaded, red when the backend is unreachable', async ({ app, stub }) => {
		await openDocument(app, stub);
		const notice = app.page.getByTestId('connection-notice');

		stub.override('POST', /\/undo$/, { drop: true }, 1);
		await app.page.keyboard.press('Control+z');
		await expect(notice).toHaveText('Connection problem — the current state was reloaded. Please check your last change.');

		stub.override('POST', /\/undo$/, { drop: true }, 1);
		stub.override('GET', /\/content$/, { drop: true }, 1);
		await app.page.keyboard.press('Control+z');
		await expect(notice).toHaveText('Connection problem — the backend could not be reached.');
	});
});

test.describe('routes', () => {
	test('a path that matches no route shows 404 and "Not Found"', async ({ app }) => {
		await app.open({ path: '/no/such/page', waitReady: false });
		await expect(app.page.getByRole('heading', { name: '404' })).toBeVisible();
		await expect(app.page.getByText('Not Found')).toBeVisible();
	});

	for (const path of ['/login', '/login/check-email', '/auth/callback', '/settings/passkeys', '/setup']) {
		test(`desktop mode: ${path} replaces itself with "/"`, async ({ app, stub }) => {
			await app.open({ path, waitReady: false });
			await expect(app.page).toHaveURL(`${stub.url}/`);
			// The redirect replaced the entry: Back leaves the page instead of returning to it.
			await app.page.goBack();
			expect(app.page.url()).not.toContain(path);
		});
	}
});
