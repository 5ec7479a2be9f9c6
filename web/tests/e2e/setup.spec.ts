/**
 * The first-run setup screen (web mode): the address check by certificate mode, the certificate
 * paths, the mail server test, backups, the review and the completion with its refusals.
 */
import type { Page } from '@playwright/test';
import { test, expect, type App } from '../support/fixtures';
import type { RecordedRequest } from '../support/stubBackend';

test.use({ mode: 'web' });

const json = (r: RecordedRequest) => JSON.parse(r.body.toString('utf8'));
const continueButton = (page: Page) => page.getByRole('button', { name: 'Continue' });
const alert = (page: Page) => page.getByRole('alert');

async function openSetup(app: App) {
	await app.open({ locale: 'en', path: '/setup', waitReady: false });
	await expect(app.page.getByText('Step 1 of 5')).toBeVisible();
}

const TLS = {
	files: 'My own certificate files',
	internal: 'Internal certificate authority',
	acme: "Automatic public certificate (Let's Encrypt)",
	none: 'No certificate (HTTP)'
};

/** Step 1 with an address and mode "internal" (no certificate files), then on to step 2. */
async function passAddress(page: Page, url = ' https://brisel.example.com ') {
	await page.getByLabel('Public URL').fill(url);
	await page.getByRole('radio', { name: TLS.internal }).check();
	await continueButton(page).click();
}

async function passAdmin(page: Page, email = ' admin@example.com ') {
	await page.getByLabel('Administrator email').fill(email);
	await continueButton(page).click();
}

async function fillSmtp(page: Page) {
	await page.getByLabel('SMTP server').fill(' smtp.example.com ');
	await page.getByLabel('User name').fill('mailer');
	await page.getByLabel('Password').fill('s3cret ');
	await page.getByLabel('Sender address').fill('brisel@example.com');
}

/** Steps 1 and 2 passed and the mail server filled in, not tested. */
async function reachMail(app: App) {
	await openSetup(app);
	await passAddress(app.page);
	await passAdmin(app.page);
	await fillSmtp(app.page);
}

/** Steps 1 to 3, the mail test skipped: the screen is at backups. */
async function reachBackups(app: App) {
	await reachMail(app);
	await app.page.getByRole('button', { name: 'Skip the test' }).click();
	await expect(app.page.getByText('Step 4 of 5')).toBeVisible();
}

/** The review's value for a label. */
const reviewed = (page: Page, label: string) => page.locator(`dt:text-is("${label}") + dd`);

test.describe('step 1: address and certificate', () => {
	test('each problem of the address shows its message by certificate mode and keeps continue disabled', async ({ app }) => {
		await openSetup(app);
		const { page } = app;
		const messages = {
			port: 'Leave out the port (e.g. :8741): Brisel is served on the standard port (443 for https, 80 for http).',
			path: 'Enter the address only, without a path (e.g. https://brisel.example.com).',
			https: 'With a certificate, the URL must start with https://.',
			http: 'Without a certificate, the URL must start with http://.',
			notPublic:
				'An automatic public certificate needs a public domain name (e.g. brisel.example.com), not an IP address or a local name.',
			invalid: 'The URL must start with http:// or https://.'
		};
		const cases: [string, keyof typeof TLS, string | null][] = [
			['https://brisel.example.com:8741', 'internal', messages.port],
			['https://brisel.example.com/brisel', 'internal', messages.path],
			['https://brisel.example.com/?team=1', 'internal', messages.path],
			['http://brisel.example.com', 'internal', messages.https],
			['http://brisel.example.com', 'acme', messages.https],
			['https://brisel.example.com', 'none', messages.http],
			['http://brisel.example.com', 'none', null],
			['https://192.168.1.20', 'acme', messages.notPublic],
			['https://localhost', 'acme', messages.notPublic],
			['https://nas.local', 'acme', messages.notPublic],
			['https://192.168.1.20', 'internal', null],
			['https://localhost', 'internal', null],
			['https://nas.local', 'internal', null],
			['brisel.example.com', 'internal', messages.invalid],
			['https://brisel.example.com', 'acme', null]
		];
		for (const [url, mode, message] of cases) {
			await page.getByRole('radio', { name: TLS[mode] }).check();
			await page.getByLabel('Public URL').fill(url);
			if (message) {
				await expect(alert(page), `${url} with ${mode}`).toHaveText(message);
				await expect(continueButton(page)).toBeDisabled();
			} else {
				await expect(alert(page), `${url} with ${mode}`).toHaveCount(0);
				await expect(continueButton(page)).toBeEnabled();
			}
		}
		// An empty address shows no message, and cannot continue.
		await page.getByLabel('Public URL').fill('');
		await expect(alert(page)).toHaveCount(0);
		await expect(continueButton(page)).toBeDisabled();
	});

	test('own certificate files: one path alone asks for both and keeps continue disabled', async ({ app }) => {
		await openSetup(app);
		const { page } = app;
		await page.getByLabel('Public URL').fill('https://brisel.example.com');
		await expect(page.getByRole('radio', { name: TLS.files })).toBeChecked();
		await page.getByLabel('Certificate (full chain)').fill('/etc/brisel/fullchain.pem');
		await expect(alert(page)).toHaveText('Both file paths are required.');
		await expect(continueButton(page)).toBeDisabled();
		await page.getByLabel('Private key', { exact: true }).fill('/etc/brisel/privkey.pem');
		await expect(alert(page)).toHaveCount(0);
		await expect(continueButton(page)).toBeEnabled();
		// Another mode hides the paths and needs none.
		await page.getByRole('radio', { name: TLS.acme }).check();
		await expect(page.getByLabel('Private key', { exact: true })).toHaveCount(0);
		await expect(continueButton(page)).toBeEnabled();
	});
});

test.describe('steps 2 and 3: administrator and mail', () => {
	test('an address without "@" cannot continue', async ({ app }) => {
		await openSetup(app);
		await passAddress(app.page);
		await app.page.getByLabel('Administrator email').fill('admin.example.com');
		await expect(alert(app.page)).toHaveText('Enter a valid email address.');
		await expect(continueButton(app.page)).toBeDisabled();
		await app.page.getByRole('button', { name: 'Back' }).click();
		// Values stay when going back and forth.
		await expect(app.page.getByLabel('Public URL')).toHaveValue('https://brisel.example.com');
	});

	test('a port of 0 or 70000, an emptied port or a sender of two characters keep the test disabled', async ({ app }) => {
		await reachMail(app);
		const { page } = app;
		const testButton = page.getByRole('button', { name: 'Send a test email' });
		await expect(page.getByLabel('Port')).toHaveValue('587');
		await expect(testButton).toBeEnabled();
		for (const port of ['0', '70000', '']) {
			await page.getByLabel('Port').fill(port);
			await expect(testButton, `port "${port}"`).toBeDisabled();
			await expect(page.getByRole('button', { name: 'Skip the test' })).toBeDisabled();
		}
		await page.getByLabel('Port').fill('465');
		await page.getByLabel('Sender address').fill('ab');
		await expect(testButton).toBeDisabled();
	});

	test('a passed test enables continue until the password changes; the test goes to the admin', async ({ app, stub }) => {
		await reachMail(app);
		const { page } = app;
		await expect(continueButton(page)).toBeDisabled();
		await page.getByRole('button', { name: 'Send a test email' }).click();
		await expect(page.getByText('Test email sent to admin@example.com. Check the inbox.')).toBeVisible();
		await expect(continueButton(page)).toBeEnabled();
		await expect(page.getByRole('button', { name: 'Skip the test' })).toHaveCount(0);
		expect(stub.seen('POST', /test-smtp$/).map(json)).toEqual([
			{
				host: 'smtp.example.com',
				port: 587,
				user: 'mailer',
				password: 's3cret ',
				sender: 'brisel@example.com',
				tls: true,
				send_to: 'admin@example.com'
			}
		]);

		await page.getByLabel('Password').fill('other');
		await expect(page.getByText('Test email sent to admin@example.com. Check the inbox.')).toBeHidden();
		await expect(continueButton(page)).toBeDisabled();
		await page.getByRole('button', { name: 'Skip the test' }).click();
		await expect(page.getByText('Step 4 of 5')).toBeVisible();
	});

	test('a failed test shows the reason, the server message, or the generic text', async ({ app, stub }) => {
		await reachMail(app);
		const { page } = app;
		const cases: [typeof stub.auth.setupTests.smtp, string][] = [
			[{ ok: false, error: '535 Authentication failed' }, 'Test failed: 535 Authentication failed'],
			[{ ok: false, error: '' }, 'Test failed: Setup failed. Please check the values and try again.'],
			[{ status: 403, detail: 'Setup is only allowed from this machine' }, 'Test failed: Setup is only allowed from this machine'],
			[{ status: 502 }, 'Test failed: Setup failed. Please check the values and try again.']
		];
		for (const [answer, text] of cases) {
			stub.auth.setupTests.smtp = answer;
			await page.getByRole('button', { name: 'Send a test email' }).click();
			await expect(alert(page)).toHaveText(text);
			await expect(continueButton(page)).toBeDisabled();
		}
	});
});

test.describe('step 4 and the review', () => {
	test('skipped backups are sent as null and reviewed as not configured, whatever was typed', async ({ app, stub }) => {
		await reachBackups(app);
		const { page } = app;
		await page.getByLabel('Bucket').fill('my-backups');
		await page.getByLabel('Access key ID').fill('AK');
		await page.getByLabel('Secret access key').fill('SK');
		await page.getByRole('button', { name: 'Configure later' }).click();

		await expect(reviewed(page, 'Backups')).toHaveText('Not configured');
		await expect(reviewed(page, 'Address')).toHaveText('https://brisel.example.com');
		await expect(reviewed(page, 'Certificate')).toHaveText('Internal certificate authority');
		await expect(reviewed(page, 'Administrator')).toHaveText('admin@example.com');
		await expect(reviewed(page, 'Mail server')).toHaveText('smtp.example.com:587 — brisel@example.com');
		await expect(page.getByRole('note')).toHaveCount(0);
		await page.getByRole('button', { name: 'Complete setup' }).click();
		await expect(page.getByRole('heading', { name: 'Brisel is ready' })).toBeVisible();
		expect(json(stub.seen('POST', /complete$/)[0]).backup).toBeNull();
	});

	test('a tested folder is reviewed, with the note that no Litestream would run it, and completion sends only the directory', async ({
		app,
		stub
	}) => {
		stub.auth.backupsAvailable = false;
		await reachBackups(app);
		const { page } = app;
		await page.getByRole('button', { name: 'Folder' }).click();
		await expect(continueButton(page)).toBeDisabled();
		await page.getByLabel('Folder').fill(' /Volumes/brisel-backups ');
		await page.getByRole('button', { name: 'Test access' }).click();
		await expect(page.getByText('Folder reachable and writable.')).toBeVisible();
		expect(stub.seen('POST', /test-path$/).map(json)).toEqual([{ directory: '/Volumes/brisel-backups' }]);
		await continueButton(page).click();

		await expect(reviewed(page, 'Backups')).toHaveText('/Volumes/brisel-backups');
		await expect(page.getByRole('note')).toHaveText(/This installation has no Litestream/);
		await page.getByRole('button', { name: 'Complete setup' }).click();
		await expect(page.getByRole('heading', { name: 'Brisel is ready' })).toBeVisible();
		expect(json(stub.seen('POST', /complete$/)[0])).toEqual({
			frontend_url: 'https://brisel.example.com',
			admin_email: 'admin@example.com',
			smtp: { host: 'smtp.example.com', port: 587, user: 'mailer', password: 's3cret ', sender: 'brisel@example.com', tls: true },
			backup: { directory: '/Volumes/brisel-backups' },
			tls: { mode: 'internal', cert_path: '', key_path: '' }
		});
	});

	test('a bucket test: its failure message, then an edit clears the result', async ({ app, stub }) => {
		await reachBackups(app);
		const { page } = app;
		stub.auth.setupTests.bucket = { ok: false, error: 'AccessDenied (HTTP 403)' };
		const testButton = page.getByRole('button', { name: 'Test access' });
		await page.getByLabel('Bucket').fill('ab');
		await page.getByLabel('Access key ID').fill('AK');
		await page.getByLabel('Secret access key').fill('SK');
		await expect(testButton).toBeDisabled();
		await page.getByLabel('Bucket').fill('my-backups');
		await testButton.click();
		await expect(alert(page)).toHaveText('Test failed: AccessDenied (HTTP 403)');
		await page.getByLabel('Region').fill('fr-par');
		await expect(alert(page)).toHaveCount(0);

		stub.auth.setupTests.bucket = { ok: true };
		await testButton.click();
		await expect(page.getByText('Bucket reachable and writable.')).toBeVisible();
		await continueButton(page).click();
		await expect(reviewed(page, 'Backups')).toHaveText('my-backups/brisel');
		expect(stub.seen('POST', /test-bucket$/).map(json).at(-1)).toEqual({
			bucket: 'my-backups',
			endpoint: '',
			region: 'fr-par',
			access_key_id: 'AK',
			secret_access_key: 'SK',
			path: 'brisel'
		});
	});
});

test.describe('completion', () => {
	test('success shows the sign-in link, which the copy button puts on the clipboard', async ({ app, context }) => {
		await reachBackups(app);
		await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
		const { page } = app;
		await page.getByRole('button', { name: 'Configure later' }).click();
		await page.getByRole('button', { name: 'Complete setup' }).click();
		await expect(page.getByText('Your first sign-in link is ready. Open it in a browser at https://brisel.example.com to sign in as admin@example.com:')).toBeVisible();
		const link = 'https://brisel.example.com/auth/callback?token=first-admin-token';
		await expect(page.getByTestId('sign-in-link')).toHaveText(link);
		await page.getByRole('button', { name: 'Copy link' }).click();
		await expect(page.getByRole('button', { name: 'Copied!' })).toBeVisible();
		expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(link);
		await expect(page.getByRole('button', { name: 'Copy link' })).toBeVisible({ timeout: 5000 });
	});

	test('an installation set up meanwhile (410) shows the already-done state', async ({ app, stub }) => {
		stub.auth.completionRefusal = { status: 410, detail: 'Setup already completed' };
		await reachBackups(app);
		await app.page.getByRole('button', { name: 'Configure later' }).click();
		await app.page.getByRole('button', { name: 'Complete setup' }).click();
		await expect(app.page.getByRole('heading', { name: 'Already configured' })).toBeVisible();
		await expect(app.page.getByText('This Brisel instance is already configured.')).toBeVisible();
		await expect(app.page.getByRole('link', { name: 'Go to Brisel' })).toBeVisible();
	});

	test('opening setup on a configured service shows the already-done state at once', async ({ app, stub }) => {
		stub.auth.configured = true;
		await app.open({ locale: 'en', path: '/setup', waitReady: false });
		await expect(app.page.getByRole('heading', { name: 'Already configured' })).toBeVisible();
		await expect(app.page).toHaveTitle('Setup · Brisel');
	});

	test('a certificate refusal in mode "files" offers the way back to step 1, values kept', async ({ app, stub }) => {
		stub.auth.completionRefusal = { status: 400, detail: 'TLS: the private key does not match the certificate' };
		await openSetup(app);
		const { page } = app;
		await page.getByLabel('Public URL').fill('https://brisel.example.com');
		await page.getByLabel('Certificate (full chain)').fill(' /etc/brisel/fullchain.pem ');
		await page.getByLabel('Private key', { exact: true }).fill('/etc/brisel/privkey.pem');
		await continueButton(page).click();
		await passAdmin(page);
		await fillSmtp(page);
		await page.getByRole('button', { name: 'Skip the test' }).click();
		await page.getByRole('button', { name: 'Configure later' }).click();
		await expect(reviewed(page, 'Certificate')).toHaveText('Own certificate files — /etc/brisel/fullchain.pem');
		await page.getByRole('button', { name: 'Complete setup' }).click();

		await expect(alert(page)).toHaveText('TLS: the private key does not match the certificate');
		await page.getByRole('button', { name: 'Fix the certificate settings' }).click();
		await expect(page.getByText('Step 1 of 5')).toBeVisible();
		await expect(page.getByLabel('Private key', { exact: true })).toHaveValue('/etc/brisel/privkey.pem');
		expect(json(stub.seen('POST', /complete$/)[0]).tls).toEqual({
			mode: 'files',
			cert_path: '/etc/brisel/fullchain.pem',
			key_path: '/etc/brisel/privkey.pem'
		});
	});

	test('any other refusal shows the server message or the generic text and stays on the review', async ({ app, stub }) => {
		stub.auth.completionRefusal = { status: 400, detail: 'The SMTP sender is not valid' };
		await reachBackups(app);
		const { page } = app;
		await page.getByRole('button', { name: 'Configure later' }).click();
		await page.getByRole('button', { name: 'Complete setup' }).click();
		await expect(alert(page)).toHaveText('The SMTP sender is not valid');
		// Not mode "files": no way back to the certificate.
		await expect(page.getByRole('button', { name: 'Fix the certificate settings' })).toHaveCount(0);

		stub.auth.completionRefusal = { status: 500 };
		await page.getByRole('button', { name: 'Complete setup' }).click();
		await expect(alert(page)).toHaveText('Setup failed. Please check the values and try again.');
		await expect(page.getByText('Step 5 of 5')).toBeVisible();
		await expect(reviewed(page, 'Administrator')).toHaveText('admin@example.com');
	});
});
