/**
 * A team sets Brisel up end to end, as its administrator would: the program from a built bundle
 * starts the backend, the setup screen on this machine writes the Caddyfile, the program starts
 * Caddy with its own certificate authority, and the team signs in over https at the public
 * address — by the first link, by passkey, and by a link that a real mail server received.
 *
 * The public browser reaches "brisel.test" on this machine by a host-resolver rule and accepts
 * Caddy's certificates by the public key of Caddy's intermediate certificate: no DNS, no trust
 * store of this machine is touched. Prints three figures (setup → https, passkey sign-in, link
 * sign-in); they are read, never asserted.
 */

import { chromium, expect, test, type Browser, type BrowserContext, type Page, type Response } from '@playwright/test';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import base from '../../playwright.config';
import { createSession, sessionRow } from '../e2e-real/support/workspace';
import { addVirtualAuthenticator } from '../support/virtualAuthenticator';
import { authorityDir, spkiHash, waitForHttps } from './support/caddyAuthority';
import { signInLinkIn, startMailSink, type MailSink } from './support/mailSink';
import { busyPorts, waitPortsFree } from './support/ports';
import { alive } from './support/processes';
import { BACKEND_URL, startProgram, waitForHealth, type Program } from './support/program';

const PUBLIC_HOST = 'brisel.test';
const PUBLIC_ORIGIN = `https://${PUBLIC_HOST}`;
const ADMIN = 'admin@brisel.test';
const COLLEAGUE = 'colleague@brisel.test';
const SENDER = 'brisel@brisel.test';
// Caddy's https and http, the backend, Caddy's admin endpoint.
const MACHINE_PORTS = [443, 80, 8741, 2019];
// Bounds on hangs only: the machine may be slow and busy.
const START_MS = 120_000;
const MAIL_MS = 60_000;

/** Why this test cannot run here, or null. */
async function missingPrerequisite(): Promise<string | null> {
	const bundle = process.env.BRISEL_BUNDLE;
	if (!bundle) return 'BRISEL_BUNDLE is not set: build the bundle target and set it to "build/bundle/Brisel Server.app"';
	const busy = await busyPorts(MACHINE_PORTS);
	if (busy.length > 0) return `port ${busy.join(', ')} cannot be bound here (in use, or not allowed to this user)`;
	return null;
}

async function englishContext(browser: Browser): Promise<BrowserContext> {
	const context = await browser.newContext();
	await context.addInitScript(() => {
		if (!localStorage.getItem('brisel-locale')) localStorage.setItem('brisel-locale', 'en');
	});
	return context;
}

const sessionsListed = (page: Page) =>
	page.waitForResponse((r) => r.request().method() === 'GET' && new URL(r.url()).pathname === '/api/sessions');

/** The workspace at the public address, signed in as `email`: the sessions list came and the user menu names them. */
async function expectWorkspace(page: Page, email: string, listed: Promise<Response>): Promise<void> {
	expect((await listed).status()).toBe(200);
	await expect(page).toHaveURL(`${PUBLIC_ORIGIN}/`);
	await expect(page.getByTestId('sessions-panel')).toBeVisible();
	const avatar = page.getByRole('button', { name: email, exact: true });
	await avatar.click();
	await expect(page.getByRole('menu')).toContainText(email);
	await avatar.click();
	await expect(page.getByRole('menu')).toHaveCount(0);
}

/** Runs `act`, then `arrived`; answers how many requests the page made meanwhile and how long it took. */
async function measure(page: Page, act: () => Promise<void>, arrived: () => Promise<void>) {
	let requests = 0;
	const count = (request: { url(): string }) => {
		if (/^https?:/.test(request.url())) requests++;
	};
	page.on('request', count);
	const start = Date.now();
	await act();
	await arrived();
	const ms = Date.now() - start;
	page.off('request', count);
	return { requests, ms };
}

/** Status of a GET the page itself makes, with its cookie, at its own origin. */
const statusFromPage = (page: Page, path: string) => page.evaluate(async (p) => (await fetch(p)).status, path);

test('a team sets Brisel up and signs in over https by link and by passkey', async ({ browser }) => {
	const missing = await missingPrerequisite();
	if (missing) process.stdout.write(`Skipping the team test: ${missing}\n`);
	test.skip(missing !== null, missing ?? '');
	const bundle = process.env.BRISEL_BUNDLE as string;
	expect(existsSync(join(bundle, 'Contents', 'Resources', 'caddy', 'caddy')), `${bundle} carries no Caddy`).toBe(true);

	const root = mkdtempSync(join(tmpdir(), 'brisel-team-'));
	let program: Program | null = null;
	let sink: MailSink | null = null;
	let publicBrowser: Browser | null = null;
	let finished = false;
	try {
		let signInLink = '';
		let completedAt = 0;
		await test.step('the program starts from the bundle in a new HOME, beside a mail server', async () => {
			sink = await startMailSink(join(root, 'mail'));
			program = startProgram(bundle, root);
			await waitForHealth(program, START_MS);
		});
		const running = () => program as Program;
		const mail = () => sink as MailSink;

		await test.step('the administrator sets the service up on this machine', async () => {
			const page = await (await englishContext(browser)).newPage();
			await page.goto(`${BACKEND_URL}/setup`);
			await expect(page.getByText('Step 1 of 5')).toBeVisible();
			await page.getByLabel('Public URL').fill(PUBLIC_ORIGIN);
			await page.getByRole('radio', { name: 'Internal certificate authority' }).check();
			await page.getByRole('button', { name: 'Continue' }).click();

			await expect(page.getByText('Step 2 of 5')).toBeVisible();
			await page.getByLabel('Administrator email').fill(ADMIN);
			await page.getByRole('button', { name: 'Continue' }).click();

			await expect(page.getByText('Step 3 of 5')).toBeVisible();
			await page.getByLabel('SMTP server').fill('127.0.0.1');
			await page.getByLabel('Port').fill(String(mail().port));
			await page.getByLabel('Sender address').fill(SENDER);
			await page.getByLabel('Use STARTTLS').setChecked(false);
			await page.getByRole('button', { name: 'Send a test email' }).click();
			await expect(page.getByText(`Test email sent to ${ADMIN}. Check the inbox.`)).toBeVisible();
			const testMail = await mail().waitForMail(ADMIN, 0, MAIL_MS);
			expect(testMail.headers).toMatch(new RegExp(`^From:.*${SENDER}`, 'im'));
			await page.getByRole('button', { name: 'Continue' }).click();

			await expect(page.getByText('Step 4 of 5')).toBeVisible();
			await page.getByRole('button', { name: 'Configure later' }).click();

			await expect(page.getByText('Step 5 of 5')).toBeVisible();
			await expect(page.locator('dt:text-is("Address") + dd')).toHaveText(PUBLIC_ORIGIN);
			await expect(page.locator('dt:text-is("Mail server") + dd')).toHaveText(`127.0.0.1:${mail().port} — ${SENDER}`);
			const completion = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/setup/complete');
			await page.getByRole('button', { name: 'Complete setup' }).click();
			const answer = await completion;
			completedAt = Date.now();
			expect(answer.status(), await answer.text()).toBe(200);

			await expect(page.getByRole('heading', { name: 'Brisel is ready' })).toBeVisible();
			signInLink = (await page.getByTestId('sign-in-link').textContent()) ?? '';
			expect(signInLink).toMatch(new RegExp(`^${PUBLIC_ORIGIN.replace(/\./g, '\\.')}/auth/callback\\?token=[A-Za-z0-9_-]+$`));
			// Caddy's own authority, kept out of this machine's trust store.
			const caddyfile = readFileSync(join(running().dataDir, 'Caddyfile'), 'utf8');
			for (const line of ['tls internal', 'skip_install_trust']) expect(caddyfile).toContain(line);
			await page.context().close();
		});

		await test.step('Caddy serves the public address over https, on its own authority', async () => {
			const answeredAt = await waitForHttps(`${PUBLIC_ORIGIN}/health`, running().dataDir, START_MS);
			process.stdout.write(`setup → https: ${answeredAt - completedAt} ms\n`);
		});

		const intermediate = readFileSync(join(authorityDir(running().dataDir), 'intermediate.crt'), 'utf8');
		publicBrowser = await chromium.launch({
			...base.use?.launchOptions,
			args: [
				...(base.use?.launchOptions?.args ?? []),
				`--host-resolver-rules=MAP ${PUBLIC_HOST} 127.0.0.1`,
				`--ignore-certificate-errors-spki-list=${spkiHash(intermediate)}`
			]
		});
		const adminPage = await (await englishContext(publicBrowser)).newPage();
		let adminSession = { id: '', name: '' };

		await test.step('the first sign-in link opens the workspace over https', async () => {
			const listed = sessionsListed(adminPage);
			await adminPage.goto(signInLink);
			await expectWorkspace(adminPage, ADMIN, listed);
			// A secure context: what passkeys need, reached without touching any trust store.
			expect(await adminPage.evaluate(() => window.isSecureContext)).toBe(true);
			adminSession = await createSession(adminPage, 'Contracts of the administrator');
		});

		await test.step('the administrator adds a passkey, signs out and signs in with it', async () => {
			await addVirtualAuthenticator(adminPage);
			await adminPage.getByRole('button', { name: ADMIN, exact: true }).click();
			await adminPage.getByRole('menuitem', { name: 'Passkeys' }).click();
			await expect(adminPage).toHaveURL(`${PUBLIC_ORIGIN}/settings/passkeys`);
			await adminPage.getByPlaceholder('Label (e.g. iPhone, YubiKey)').fill('Team laptop');
			await adminPage.getByRole('button', { name: 'Add' }).click();
			await expect(adminPage.getByTestId('passkey-row')).toHaveText([/^Team laptop\s*Added \d{4}-\d{2}-\d{2} · Last used never/]);
			await expect(adminPage.getByRole('alert')).toHaveCount(0);

			await adminPage.getByRole('link', { name: '← Back' }).click();
			await adminPage.getByRole('button', { name: ADMIN, exact: true }).click();
			await adminPage.getByRole('menuitem', { name: 'Sign out' }).click();
			await expect(adminPage).toHaveURL(`${PUBLIC_ORIGIN}/login`);
			expect(await statusFromPage(adminPage, '/api/sessions')).toBe(401);

			const listed = sessionsListed(adminPage);
			const figures = await measure(
				adminPage,
				() => adminPage.getByRole('button', { name: 'Sign in with a passkey' }).click(),
				async () => {
					await listed;
					await expect(adminPage.getByTestId('sessions-panel')).toBeVisible();
				}
			);
			process.stdout.write(`passkey sign-in: ${figures.requests} requests, ${figures.ms} ms\n`);
			await expectWorkspace(adminPage, ADMIN, listed);
			await expect(sessionRow(adminPage, adminSession.name)).toBeVisible();
		});

		await test.step('a colleague added on the command line signs in by a mailed link and sees only their own', async () => {
			const added = running().serverCommand(['users', 'add', COLLEAGUE]);
			expect(added.status, added.output).toBe(0);

			const page = await (await englishContext(publicBrowser as Browser)).newPage();
			await page.goto(`${PUBLIC_ORIGIN}/login`);
			await expect(page.getByRole('heading', { name: 'Sign in to Brisel' })).toBeVisible();
			await page.getByLabel('Email address').fill(COLLEAGUE);
			const listed = sessionsListed(page);
			const figures = await measure(
				page,
				() => page.getByRole('button', { name: 'Send sign-in link' }).click(),
				async () => {
					await expect(page).toHaveURL(`${PUBLIC_ORIGIN}/login/check-email`);
					const link = signInLinkIn(await mail().waitForMail(COLLEAGUE, 0, MAIL_MS), PUBLIC_ORIGIN);
					await page.goto(link);
					await listed;
					await expect(page.getByTestId('sessions-panel')).toBeVisible();
				}
			);
			process.stdout.write(`link sign-in: ${figures.requests} requests, ${figures.ms} ms\n`);
			await expectWorkspace(page, COLLEAGUE, listed);

			const theirs = (await (await listed).json()) as { id: string }[];
			expect(theirs.map((s) => s.id)).not.toContain(adminSession.id);
			await expect(sessionRow(page, adminSession.name)).toHaveCount(0);
			// The administrator's session answers the colleague as an unknown one, and its owner as theirs.
			const documents = `/api/sessions/${adminSession.id}/documents`;
			expect(await statusFromPage(page, documents)).toBe(404);
			expect(await statusFromPage(adminPage, documents)).toBe(200);
		});

		await test.step('SIGTERM stops the program, Caddy and the backend; the ports are free again', async () => {
			const children = running().children();
			const commands = [...children.values()];
			expect(commands.some((c) => /\/caddy run /.test(c)), commands.join('\n')).toBe(true);
			expect(commands.some((c) => /\/brisel-server$/.test(c)), commands.join('\n')).toBe(true);

			expect(await running().terminate(START_MS), running().output()).toBe(0);
			await expect.poll(() => [...children].filter(([pid]) => alive(pid)).map(([, c]) => c), { timeout: 30_000 }).toEqual([]);
			expect(await waitPortsFree(MACHINE_PORTS, 30_000)).toEqual([]);
			const sinkPid = mail().pid;
			await mail().stop();
			expect(alive(sinkPid)).toBe(false);
		});
		finished = true;
	} finally {
		await (publicBrowser as Browser | null)?.close();
		// After a failure nothing the test started may stay behind.
		if (!finished) (program as Program | null)?.kill();
		await (sink as MailSink | null)?.stop();
		if (finished) rmSync(root, { recursive: true, force: true });
		else process.stdout.write(`kept for a look: ${root}\n`);
	}
});
