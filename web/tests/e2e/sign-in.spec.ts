/**
 * The web-mode page's way in: the sign-in gate, the sign-in screen (link by e-mail, passkey),
 * the check-your-e-mail screen, the link landing screen, the passkey screen and signing out.
 * Passkey ceremonies run against Chromium's virtual authenticator.
 */
import { test, expect, type App } from '../support/fixtures';
import { CEREMONY, RP_ID } from '../support/stubAuth';
import type { RecordedRequest, StubBackend } from '../support/stubBackend';
import { addVirtualAuthenticator, clientData } from '../support/virtualAuthenticator';

test.use({ mode: 'web' });

const json = (r: RecordedRequest) => JSON.parse(r.body.toString('utf8'));
const BASE64URL = /^[A-Za-z0-9_-]+$/;

/** Back leaves the page instead of returning to `path`: the screen replaced its history entry. */
async function expectNoHistoryEntry(app: App, path: string) {
	await app.page.goBack();
	expect(app.page.url()).not.toBe(app.origin + path);
}

test.describe('the sign-in gate', () => {
	test('a signed-out visitor goes to /setup while the service is not set up, and to /login once it is', async ({
		app,
		stub
	}) => {
		await app.open({ locale: 'en', waitReady: false });
		await expect(app.page).toHaveURL(`${app.origin}/setup`);
		await expect(app.page.getByRole('heading', { name: 'Public address' })).toBeVisible();
		await expectNoHistoryEntry(app, '/');

		stub.auth.configured = true;
		await app.page.goto(`${app.origin}/settings/passkeys`);
		await expect(app.page).toHaveURL(`${app.origin}/login`);
		await expect(app.page.getByRole('heading', { name: 'Sign in to Brisel' })).toBeVisible();
		await expect(app.page).toHaveTitle('Sign in · Brisel');
	});

	test('a signed-in user stays on the workspace, with the user menu; signing out leads to /login', async ({ app, stub }) => {
		stub.auth.configured = true;
		stub.auth.user = { email: 'ana@example.com' };
		await app.open({ locale: 'en' });
		const avatar = app.page.getByRole('button', { name: 'ana@example.com' });
		await expect(avatar).toHaveText('A');

		await avatar.click();
		await app.page.getByRole('menuitem', { name: 'Sign out' }).click();
		await expect(app.page).toHaveURL(`${app.origin}/login`);
		expect(stub.seen('POST', /^\/api\/auth\/logout$/)).toHaveLength(1);
		await expectNoHistoryEntry(app, '/');
	});
});

test.describe('sign-in by e-mail', () => {
	test('a link request sends the trimmed address, keeps it for the tab and names it on the next screen', async ({
		app,
		stub
	}) => {
		await app.open({ locale: 'en', path: '/login', waitReady: false });
		const submit = app.page.getByRole('button', { name: 'Send sign-in link' });
		await expect(submit).toBeDisabled();
		await app.page.getByLabel('Email address').fill('  ana@example.com  ');
		await submit.click();

		await expect(app.page).toHaveURL(`${app.origin}/login/check-email`);
		await expect(app.page).toHaveTitle('Check your email · Brisel');
		await expect(
			app.page.getByText('We sent a sign-in link to ana@example.com. The link expires in 15 minutes.')
		).toBeVisible();
		expect(stub.seen('POST', /magic-link\/request$/).map(json)).toEqual([{ email: 'ana@example.com' }]);
		expect(await app.page.evaluate(() => sessionStorage.getItem('brisel-pending-email'))).toBe('ana@example.com');
	});

	test('a refused request shows the backend\'s message and stays', async ({ app, stub }) => {
		stub.auth.linkRequestRefusal = { status: 429, detail: 'Too many requests' };
		await app.open({ locale: 'en', path: '/login', waitReady: false });
		await app.page.getByLabel('Email address').fill('ana@example.com');
		await app.page.getByRole('button', { name: 'Send sign-in link' }).click();
		await expect(app.page.getByRole('alert')).toHaveText('API 429: {"detail":"Too many requests"}');
		await expect(app.page).toHaveURL(`${app.origin}/login`);
		await expect(app.page.getByRole('button', { name: 'Send sign-in link' })).toBeEnabled();
	});
});

test.describe('check your e-mail', () => {
	test('opened directly with nothing stored: the text without an address and no resend', async ({ app }) => {
		await app.open({ locale: 'en', path: '/login/check-email', waitReady: false });
		await expect(app.page.getByText('We sent you a sign-in link. The link expires in 15 minutes.')).toBeVisible();
		await expect(app.page.getByRole('button', { name: "Didn't get it? Resend the link" })).toBeDisabled();
		await app.page.getByRole('link', { name: 'Use a different email address' }).click();
		await expect(app.page).toHaveURL(`${app.origin}/login`);
	});

	test('a resend is confirmed for 5 s after the last one', async ({ app, stub }) => {
		await app.page.clock.install();
		await app.page.addInitScript(() => sessionStorage.setItem('brisel-pending-email', 'ana@example.com'));
		await app.open({ locale: 'en', path: '/login/check-email', waitReady: false });
		const resend = app.page.getByRole('button', { name: "Didn't get it? Resend the link" });
		const resent = app.page.getByText('Link resent.');

		await resend.click();
		await expect(resent).toBeVisible();
		await app.page.clock.runFor(4000);
		await expect(resent).toBeVisible();
		// A second resend restarts the 5 s.
		await resend.click();
		await app.page.clock.runFor(4000);
		await expect(resent).toBeVisible();
		await app.page.clock.runFor(1100);
		await expect(resent).toBeHidden();
		expect(stub.seen('POST', /magic-link\/request$/).map(json)).toEqual([
			{ email: 'ana@example.com' },
			{ email: 'ana@example.com' }
		]);
	});
});

test.describe('the link landing screen', () => {
	test('a valid link signs in and opens the workspace in place of the link', async ({ app, stub }) => {
		stub.auth.configured = true;
		stub.auth.validTokens.add('tok-1');
		await app.open({ locale: 'en', path: '/auth/callback?token=tok-1', waitReady: false });
		await expect(app.page).toHaveURL(`${app.origin}/`);
		await expect(app.page.getByTestId('sessions-panel')).toBeVisible();
		expect(stub.seen('POST', /magic-link\/verify$/).map(json)).toEqual([{ token: 'tok-1' }]);
		await expectNoHistoryEntry(app, '/auth/callback?token=tok-1');
	});

	const expired = 'This sign-in link is invalid or has expired. Please request a new one.';
	const verifyAnswers = (answer: { status?: number; drop?: boolean }) => (stub: StubBackend) =>
		stub.override('POST', /magic-link\/verify$/, answer);
	const FAILURES: [string, string, ((stub: StubBackend) => void) | null, string][] = [
		['no token', '/auth/callback', null, 'Missing sign-in token.'],
		['an empty token', '/auth/callback?token=', null, 'Missing sign-in token.'],
		['an unknown token (401)', '/auth/callback?token=nope', null, expired],
		['status 400', '/auth/callback?token=t', verifyAnswers({ status: 400 }), expired],
		['status 404', '/auth/callback?token=t', verifyAnswers({ status: 404 }), expired],
		['status 410', '/auth/callback?token=t', verifyAnswers({ status: 410 }), expired],
		['status 500', '/auth/callback?token=t', verifyAnswers({ status: 500 }), 'Sign-in failed.'],
		['no answer', '/auth/callback?token=t', verifyAnswers({ drop: true }), 'Sign-in failed.']
	];
	for (const [name, path, arrange, message] of FAILURES) {
		test(`${name}: "${message}" and a way back`, async ({ app, stub }) => {
			arrange?.(stub);
			await app.open({ locale: 'en', path, waitReady: false });
			await expect(app.page.getByRole('heading', { name: 'Sign-in failed' })).toBeVisible();
			await expect(app.page.getByRole('alert')).toHaveText(message);
			await expect(app.page).toHaveTitle('Signing in · Brisel');
			await expect(app.page.getByRole('link', { name: 'Back to sign-in' })).toHaveAttribute('href', /login$/);
		});
	}
});

test.describe('passkeys', () => {
	test.beforeEach(({ stub }) => {
		stub.auth.configured = true;
	});

	test('signing in with a passkey sends the assertion in JSON form and loads the workspace as a new page', async ({
		app,
		stub
	}) => {
		const authenticator = await addVirtualAuthenticator(app.page);
		const credentialId = await authenticator.addPasskey(RP_ID, Buffer.from(CEREMONY.userHandle, 'base64url'));
		await app.open({ locale: 'en', path: '/login', waitReady: false });
		await app.page.evaluate(() => Object.assign(window, { __samePage: true }));
		await app.page.getByRole('button', { name: 'Sign in with a passkey' }).click();
		await expect(app.page).toHaveURL(`${app.origin}/`);
		await expect(app.page.getByTestId('sessions-panel')).toBeVisible();
		// A new page, not a move within the old one.
		expect(await app.page.evaluate(() => '__samePage' in window)).toBe(false);

		const [finish] = stub.seen('POST', /authenticate\/finish$/).map(json);
		expect(finish.challenge_id).toBe('authenticate-1');
		const { credential } = finish;
		expect(credential).toMatchObject({
			id: credentialId.toString('base64url'),
			rawId: credentialId.toString('base64url'),
			type: 'public-key',
			authenticatorAttachment: 'platform',
			clientExtensionResults: {}
		});
		expect(Object.keys(credential.response).sort()).toEqual(['authenticatorData', 'clientDataJSON', 'signature', 'userHandle']);
		expect(credential.response.userHandle).toBe(CEREMONY.userHandle);
		for (const field of ['authenticatorData', 'clientDataJSON', 'signature']) expect(credential.response[field]).toMatch(BASE64URL);
		expect(clientData(credential.response.clientDataJSON)).toMatchObject({
			type: 'webauthn.get',
			challenge: CEREMONY.authenticateChallenge,
			origin: app.origin
		});
	});

	test('a cancelled passkey sign-in shows nothing; another failure shows its message', async ({ app, stub }) => {
		await app.page.addInitScript(() => {
			navigator.credentials.get = () => Promise.reject(new DOMException('Cancelled by the user.', 'NotAllowedError'));
		});
		await app.open({ locale: 'en', path: '/login', waitReady: false });
		const button = app.page.getByRole('button', { name: 'Sign in with a passkey' });
		await button.click();
		await expect(button).toBeEnabled();
		await expect(app.page.getByRole('alert')).toHaveCount(0);
		expect(stub.seen('POST', /authenticate\/finish$/)).toHaveLength(0);

		stub.override('POST', /authenticate\/begin$/, { status: 503, body: { detail: 'down' } });
		await button.click();
		await expect(app.page.getByRole('alert')).toHaveText('API 503: {"detail":"down"}');
	});

	test('the list: labels or "Unnamed passkey", date parts only, "never" for an unused one', async ({ app, stub }) => {
		stub.auth.user = { email: 'ana@example.com' };
		stub.auth.addPasskey('YubiKey', '2026-03-04T10:11:12Z', '2026-05-06T07:08:09.123Z');
		stub.auth.addPasskey(null, '2026-01-02T00:00:00Z', null);
		await app.open({ locale: 'en', path: '/settings/passkeys', waitReady: false });
		await expect(app.page).toHaveTitle('Passkeys · Brisel');
		await expect(app.page.getByTestId('passkey-row')).toHaveText([
			/^YubiKey\s*Added 2026-03-04 · Last used 2026-05-06\s*Remove$/,
			/^Unnamed passkey\s*Added 2026-01-02 · Last used never\s*Remove$/
		]);
	});

	test('adding a passkey with an empty label sends the new credential in JSON form and label null', async ({ app, stub }) => {
		stub.auth.user = { email: 'ana@example.com' };
		await addVirtualAuthenticator(app.page);
		await app.open({ locale: 'en', path: '/settings/passkeys', waitReady: false });
		await expect(app.page.getByText('No passkeys yet. Add one above.')).toBeVisible();
		await app.page.getByRole('button', { name: 'Add' }).click();

		await expect(app.page.getByTestId('passkey-row')).toHaveText([/^Unnamed passkey/]);
		const [finish] = stub.seen('POST', /register\/finish$/).map(json);
		expect(finish.challenge_id).toBe('register-1');
		expect(finish.label).toBeNull();
		const { credential } = finish;
		expect(credential.id).toMatch(BASE64URL);
		expect(credential.rawId).toBe(credential.id);
		expect(credential).toMatchObject({ type: 'public-key', authenticatorAttachment: 'platform' });
		expect(Object.keys(credential.response).sort()).toEqual(['attestationObject', 'clientDataJSON']);
		expect(credential.response.attestationObject).toMatch(BASE64URL);
		expect(clientData(credential.response.clientDataJSON)).toMatchObject({
			type: 'webauthn.create',
			challenge: CEREMONY.registerChallenge,
			origin: app.origin
		});
	});

	test('a label is sent trimmed and the field empties; removing asks first', async ({ app, stub }) => {
		stub.auth.user = { email: 'ana@example.com' };
		await addVirtualAuthenticator(app.page);
		await app.open({ locale: 'en', path: '/settings/passkeys', waitReady: false });
		const label = app.page.getByPlaceholder('Label (e.g. iPhone, YubiKey)');
		await label.fill('  MacBook  ');
		await app.page.getByRole('button', { name: 'Add' }).click();
		await expect(app.page.getByTestId('passkey-row')).toHaveText([/^MacBook/]);
		await expect(label).toHaveValue('');
		expect(stub.seen('POST', /register\/finish$/).map((r) => json(r).label)).toEqual(['MacBook']);

		const questions: string[] = [];
		let answer = false;
		app.page.on('dialog', (dialog) => {
			questions.push(dialog.message());
			void (answer ? dialog.accept() : dialog.dismiss());
		});
		const remove = app.page.getByRole('button', { name: 'Remove' });
		await remove.click();
		await expect.poll(() => questions.length).toBe(1);
		expect(stub.seen('DELETE', /^\/api\/auth\/passkeys\//)).toHaveLength(0);
		answer = true;
		await remove.click();
		await expect(app.page.getByText('No passkeys yet. Add one above.')).toBeVisible();
		expect(questions).toEqual(Array(2).fill('Remove this passkey? Devices using it can no longer sign in.'));
	});

	test('failures show the backend\'s message; a cancelled ceremony shows nothing', async ({ app, stub }) => {
		stub.auth.user = { email: 'ana@example.com' };
		stub.override('GET', /^\/api\/auth\/passkeys$/, { status: 500, body: { detail: 'db locked' } }, 1);
		await app.page.addInitScript(() => {
			navigator.credentials.create = () => Promise.reject(new DOMException('Timed out.', 'NotAllowedError'));
		});
		await app.open({ locale: 'en', path: '/settings/passkeys', waitReady: false });
		await expect(app.page.getByRole('alert')).toHaveText('API 500: {"detail":"db locked"}');

		await app.page.getByRole('button', { name: 'Add' }).click();
		await expect(app.page.getByRole('button', { name: 'Add' })).toBeEnabled();
		// Adding cleared the error and the cancellation added none.
		await expect(app.page.getByRole('alert')).toHaveCount(0);
		expect(stub.seen('POST', /register\/finish$/)).toHaveLength(0);
	});

	test('a browser without passkeys: no passkey button at sign-in, a notice instead of the add box', async ({ app, stub }) => {
		await app.page.addInitScript(() => {
			delete (window as { PublicKeyCredential?: unknown }).PublicKeyCredential;
		});
		await app.open({ locale: 'en', path: '/login', waitReady: false });
		await expect(app.page.getByRole('heading', { name: 'Sign in to Brisel' })).toBeVisible();
		await expect(app.page.getByRole('button', { name: 'Sign in with a passkey' })).toHaveCount(0);

		stub.auth.user = { email: 'ana@example.com' };
		await app.page.goto(`${app.origin}/settings/passkeys`);
		await expect(
			app.page.getByText("This browser doesn't support passkeys. Try a recent Chrome, Safari, Edge, or Firefox.")
		).toBeVisible();
		await expect(app.page.getByRole('button', { name: 'Add' })).toHaveCount(0);
	});
});
