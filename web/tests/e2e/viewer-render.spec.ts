/**
 * The document as the viewer draws it: both view modes and the place kept between them, the
 * in-document search, pictures, and documents whose Markdown tries to run code.
 */
import { createHash } from 'node:crypto';
import type { Page } from '@playwright/test';
import { test, expect, addSampleDocument } from '../support/fixtures';
import type { StubBackend } from '../support/stubBackend';

const sessionRow = (page: Page, name: string) => page.getByTestId('sessions-panel').getByRole('button', { name, exact: true });
const documentRow = (page: Page, name: string) => page.getByTestId('documents-panel').getByRole('button', { name, exact: true });
const docView = (page: Page) => page.locator('.doc-viewer');

async function openDocument(page: Page, session: string, filename: string): Promise<void> {
	await sessionRow(page, session).click();
	await documentRow(page, filename).click();
	await expect(docView(page)).toBeVisible();
}

/** A document whose content is exactly this Markdown, in both modes, without entities. */
function addPlainDocument(stub: StubBackend, sessionId: string | number, filename: string, markdown: string): void {
	stub.addDocument(sessionId, filename, 'done', {
		content: { original_md: markdown, anonymized_md: markdown, spans: [], images: [] }
	});
}

/** A session holding one document of `count` paragraphs, each naming the same person. */
function addSignedDocument(stub: StubBackend, session: string, filename: string, word: string, count: number) {
	const s = stub.addSession(session);
	const person = stub.addEntity(s.id, 'PERSONNE', 'Marie-Hélène de La Tour du Pin');
	const paragraphs = Array.from(
		{ length: count },
		(_, i) => `${word} ${i}. Marie-Hélène de La Tour du Pin a signé le document numéro ${i} devant témoins.`
	);
	stub.addDocument(s.id, filename, 'done', { source: paragraphs.join('\n\n') });
	return person;
}

test.describe('view modes', () => {
	test('review shows originals under their pseudonyms, anonymized the pseudonyms alone', async ({ app, stub }) => {
		const s = stub.addSession('Bail');
		const { person, city } = addSampleDocument(stub, s.id);
		await app.open({ locale: 'en' });
		const { page } = app;
		await openDocument(page, 'Bail', 'bail.docx');

		const firstPerson = docView(page).locator(`[data-mapping-id="${person.id}"]`).first();
		await expect(firstPerson.locator('.entity-label')).toHaveText(person.pseudonym);
		await expect(firstPerson.locator('.entity-text')).toHaveText('Jean Dupont');
		// The colour of the type, mixed at 12%, and a solid border below.
		await expect(firstPerson).toHaveCSS('border-bottom-color', 'rgb(96, 165, 250)');
		await expect(docView(page).getByText('Loyer < 900 € & charges comprises')).toBeVisible();
		await expect(docView(page).locator('table td').first()).toContainText('Jean Dupont');

		await page.getByRole('button', { name: 'Anonymized' }).click();
		await expect(docView(page)).not.toContainText('Jean Dupont');
		await expect(docView(page).locator(`[data-mapping-id="${city.id}"]`).first()).toHaveText(city.pseudonym);
		await expect(docView(page).locator('.entity-label')).toHaveCount(0);
	});

	test('switching from review to anonymized keeps the first visible paragraph in place', async ({ app, stub }) => {
		const person = addSignedDocument(stub, 'Long', 'long.txt', 'Paragraphe', 120);
		await app.open({ locale: 'en' });
		const { page } = app;
		await openDocument(page, 'Long', 'long.txt');

		const scroller = page.locator('.scroller');
		await scroller.evaluate((el) => (el.scrollTop = 3000));
		/** A block's distance from the scroller's top, and its text. */
		const placeOf = (id: string) =>
			scroller.evaluate((el, blockId) => {
				const block = el.querySelector(`[data-block-id="${blockId}"]`)!;
				return { offset: block.getBoundingClientRect().top - el.getBoundingClientRect().top, text: block.textContent };
			}, id);
		// The first block whose bottom is below the scroller's top.
		const firstId = await scroller.evaluate((el) => {
			const top = el.getBoundingClientRect().top;
			const blocks = [...el.querySelectorAll<HTMLElement>('[data-block-id]')];
			return blocks.find((b) => b.getBoundingClientRect().bottom > top)!.dataset.blockId!;
		});
		const before = await placeOf(firstId);
		expect(before.text).toContain('Marie-Hélène');

		await page.getByRole('button', { name: 'Anonymized' }).click();
		await expect(docView(page)).not.toContainText('Marie-Hélène');
		await expect.poll(async () => Math.abs((await placeOf(firstId)).offset - before.offset)).toBeLessThanOrEqual(1);
		expect(await scroller.evaluate((el) => el.scrollTop)).toBeLessThan(3000);
		expect((await placeOf(firstId)).text).toContain(person.pseudonym);
	});
	test('a long document comes in slices; a mode switch far down first renders up to the reader\'s place', async ({ app, stub }) => {
		// About 110,000 characters: eight slices, the first of them some 130 paragraphs.
		const person = addSignedDocument(stub, 'Registre', 'registre.txt', 'Acte', 1200);
		await app.page.clock.install();
		await app.open({ locale: 'en' });
		const { page } = app;
		await openDocument(page, 'Registre', 'registre.txt');
		const last = docView(page).locator('[data-block-id="b1199"]');
		await expect(last).toHaveCount(1);
		await expect(docView(page)).not.toHaveAttribute('data-rendering');

		// Far down in review mode, with the page's timers held: the anonymized view can only have
		// what the switch itself rendered.
		const scroller = page.locator('.scroller');
		const firstVisible = () =>
			scroller.evaluate((el) => {
				const top = el.getBoundingClientRect().top;
				const block = [...el.querySelectorAll<HTMLElement>('[data-block-id]')].find((b) => b.getBoundingClientRect().bottom > top)!;
				return { id: block.dataset.blockId!, offset: block.getBoundingClientRect().top - top, text: block.textContent };
			});
		await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight * 0.4));
		await expect.poll(async () => (await firstVisible()).text).toMatch(/^Acte [4-5]\d\d\./);
		const before = await firstVisible();
		await page.clock.pauseAt(Date.now() + 60_000);
		await page.getByRole('button', { name: 'Anonymized' }).click();
		const sameBlock = docView(page).locator(`[data-block-id="${before.id}"]`);
		await expect(sameBlock).toContainText(person.pseudonym);
		await expect(docView(page)).toHaveAttribute('data-rendering');
		await expect(last).toHaveCount(0);

		// Once the timers run again, the rest comes and the place is kept.
		await page.clock.resume();
		await expect(last).toHaveCount(1);
		await expect(docView(page)).not.toHaveAttribute('data-rendering');
		await expect.poll(async () => Math.abs((await firstVisible()).offset - before.offset)).toBeLessThanOrEqual(1);
		expect((await firstVisible()).id).toBe(before.id);
	});
});

test.describe('in-document search', () => {
	test('counts and marks the matches of the rendered text, and moves between them', async ({ app, stub }) => {
		const s = stub.addSession('Bail');
		const { person } = addSampleDocument(stub, s.id);
		await app.open({ locale: 'en' });
		const { page } = app;
		await openDocument(page, 'Bail', 'bail.docx');
		const box = page.locator('[data-search-input]');
		const counter = page.getByTestId('search-counter');
		const marks = docView(page).locator('mark.search-match');

		// A dot matches dots only: the sample holds three (two sentences and a date).
		await box.fill('.');
		await expect(counter).toHaveText('1/3');
		await expect(marks).toHaveText(['.', '.', '.']);

		// Review mode: the pseudonym labels are text of the document too.
		await box.fill(person.pseudonym.toLowerCase());
		const occurrences = await docView(page).locator(`.entity-label:text-is("${person.pseudonym}")`).count();
		expect(occurrences).toBeGreaterThan(1);
		// The marks of this query, not those of the dots (the counts are alike).
		await expect(marks).toHaveText(Array(occurrences).fill(person.pseudonym));
		await expect(counter).toHaveText(`1/${occurrences}`);
		await expect(docView(page).locator('mark.search-match.current')).toHaveAttribute('data-search-idx', '0');
		await page.getByRole('button', { name: 'Next match' }).click();
		await expect(counter).toHaveText(`2/${occurrences}`);
		await expect(docView(page).locator('mark.search-match.current')).toHaveAttribute('data-search-idx', '1');
		await expect(docView(page).locator('mark.search-match.current')).toHaveCSS('background-color', 'rgb(245, 158, 11)');

		// The tags are left alone: the entity elements are all still there.
		await box.fill('pii-span');
		await expect(counter).toHaveText('0/0');
		await expect(docView(page).locator('.pii-entity').first()).toBeVisible();

		await box.fill('');
		await expect(marks).toHaveCount(0);
	});

	test('marks the query once the typing has rested for 200 ms', async ({ app, stub }) => {
		const s = stub.addSession('Bail');
		addSampleDocument(stub, s.id);
		await app.page.clock.install();
		await app.open({ locale: 'en' });
		const { page } = app;
		await openDocument(page, 'Bail', 'bail.docx');
		await page.clock.pauseAt(Date.now() + 60_000);
		const box = page.locator('[data-search-input]');
		const marks = docView(page).locator('mark.search-match');

		await box.pressSequentially('Lyo');
		await page.clock.runFor(150);
		await box.press('n');
		await page.clock.runFor(150);
		await expect(marks).toHaveCount(0);
		await page.clock.runFor(60);
		await expect(page.getByTestId('search-counter')).toHaveText('1/3');
		await expect(marks).toHaveCount(3);
	});
});

test.describe('pictures', () => {
	test('a known picture is framed with its regions in review mode and its restore button', async ({ app, stub }) => {
		const s = stub.addSession('Bail');
		const { doc, person } = addSampleDocument(stub, s.id);
		await app.open({ locale: 'en' });
		const { page } = app;
		await openDocument(page, 'Bail', 'bail.docx');

		const frame = docView(page).locator('.pii-image-frame[data-image-id="img-1"]');
		await expect(frame.locator('img')).toHaveAttribute('src', new RegExp(`/api/documents/${doc.id}/images/img-1\\?mode=original&v=1$`));
		const overlay = frame.locator('.pii-image-overlay');
		await expect(overlay).toHaveAttribute('data-mapping-id', String(person.id));
		await expect(overlay).toHaveAttribute('style', /left: 10%; top: 10%; width: 30%; height: 15%/);

		await overlay.hover();
		await expect(overlay).toHaveClass(/overlay-hot/);
		await frame.hover({ position: { x: 380, y: 180 } });
		await expect(overlay).not.toHaveClass(/overlay-hot/);
		const restore = frame.getByRole('button', { name: 'Restore text' });
		await expect(restore).toHaveAttribute('title', 'Restore text display');
		await restore.click();
		await expect(page.getByRole('dialog')).toContainText('This page is shown as an image');
		await page.getByRole('dialog').getByRole('button', { name: 'Cancel' }).click();

		await page.getByRole('button', { name: 'Anonymized' }).click();
		await expect(frame.locator('img')).toHaveAttribute('src', /mode=redacted&v=1$/);
		await expect(frame.locator('.pii-image-overlay')).toHaveCount(0);
	});

	test('a picture whose id the content does not list shows no image at all', async ({ app, stub }) => {
		const s = stub.addSession('Scan');
		stub.addDocument(s.id, 'scan.pdf', 'done', {
			content: {
				original_md: 'Avant\n\n![page](brisel-image://missing)\n\nAprès',
				anonymized_md: 'Avant\n\n![page](brisel-image://missing)\n\nAprès',
				spans: [],
				images: [{ id: 'other', width: 10, height: 10, version: 1, is_page_flip: false, pii_spans: [] }]
			}
		});
		await app.open({ locale: 'en' });
		const { page } = app;
		await openDocument(page, 'Scan', 'scan.pdf');
		await expect(docView(page)).toContainText('Après');
		await expect(docView(page).locator('img')).toHaveCount(0);
		expect(stub.seen('GET', /\/images\//)).toHaveLength(0);
	});
});

test.describe('documents that try to run code', () => {
	const ATTEMPTS = [
		'<script>window.__ran = "script"</script>',
		'<img src="/nothing.png" onerror="window.__ran = \'onerror\'">',
		'<div onmouseover="window.__ran = \'onmouseover\'">survole-moi</div>',
		'[clique-moi](javascript:window.__ran=\'link\')',
		'<a href="JAVASCRIPT:window.__ran=\'link2\'">lien</a>',
		'<iframe src="javascript:parent.__ran=\'iframe\'"></iframe><iframe srcdoc="<script>parent.__ran=1</script>"></iframe>',
		'<svg><script>window.__ran = "svg"</script></svg>',
		'<form action="javascript:window.__ran=\'form\'"><button>envoyer</button></form>'
	].join('\n\n');

	for (const [label, withEntity] of [
		['without entities (raw Markdown)', false],
		['with an entity (escaped text)', true]
	] as const) {
		test(`a document ${label} shows text and runs nothing`, async ({ app, stub }) => {
			const s = stub.addSession('Piège');
			const markdown = `Texte visible de Jean Dupont.\n\n${ATTEMPTS}\n\nFin du document.`;
			if (withEntity) {
				stub.addEntity(s.id, 'PERSONNE', 'Jean Dupont');
				stub.addDocument(s.id, 'piege.md', 'done', { source: markdown });
			} else {
				addPlainDocument(stub, s.id, 'piege.md', markdown);
			}
			const dialogs: string[] = [];
			app.page.on('dialog', (dialog) => {
				dialogs.push(dialog.message());
				void dialog.dismiss();
			});
			await app.open({ locale: 'en' });
			const { page } = app;
			await openDocument(page, 'Piège', 'piege.md');
			await expect(docView(page)).toContainText('Fin du document.');

			// Give every handler its chance: hover and click everything, wait for images to fail.
			for (const text of ['survole-moi', 'clique-moi', 'lien']) {
				const target = docView(page).getByText(text).first();
				if ((await target.count()) === 0) continue;
				await target.hover();
				await target.click({ noWaitAfter: true });
			}
			await page.waitForTimeout(300);

			expect(await page.evaluate(() => (window as unknown as { __ran?: unknown }).__ran)).toBeUndefined();
			expect(dialogs).toEqual([]);
			expect(page.url()).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/$/);
			await expect(docView(page).locator('script, iframe, object, embed')).toHaveCount(0);
			await expect(docView(page).locator('[onerror], [onmouseover], [onclick], a[href^="javascript" i], form[action]')).toHaveCount(0);
			if (withEntity) await expect(docView(page)).toContainText('<script>window.__ran = "script"</script>');
		});
	}

	test('the page and its viewer work under a policy that allows no inline script', async ({ app, stub }) => {
		const s = stub.addSession('Bail');
		addSampleDocument(stub, s.id);
		// The policy the server sends: inline scripts only by the hash of the page's own.
		await app.page.route(/^http:\/\/127\.0\.0\.1:\d+\/$/, async (route) => {
			const answer = await route.fetch();
			const html = await answer.text();
			const hashes = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map(
				(m) => `'sha256-${createHash('sha256').update(m[1]).digest('base64')}'`
			);
			const policy = `default-src 'self'; script-src 'self' ${hashes.join(' ')}; style-src 'self' 'unsafe-inline'; img-src 'self' http://127.0.0.1:8741; connect-src 'self' http://127.0.0.1:8741`;
			await route.fulfill({ response: answer, body: html, headers: { ...answer.headers(), 'content-security-policy': policy } });
		});
		await app.page.addInitScript(() => {
			document.addEventListener('securitypolicyviolation', (event) => {
				const seen = ((window as unknown as { __violations?: string[] }).__violations ??= []);
				seen.push(`${event.violatedDirective} ${event.blockedURI}`);
			});
		});
		await app.open({ locale: 'en' });
		const { page } = app;
		await openDocument(page, 'Bail', 'bail.docx');
		await expect(docView(page).locator('.pii-entity').first()).toBeVisible();
		await page.locator('[data-search-input]').fill('Lyon');
		await expect(page.getByTestId('search-counter')).toHaveText('1/3');
		expect(await page.evaluate(() => (window as unknown as { __violations?: string[] }).__violations ?? [])).toEqual([]);
	});
});
