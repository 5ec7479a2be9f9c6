/**
 * The page served by the real brisel-server (web mode): a session made through the page, a text
 * document uploaded through the file chooser and processed by the real pipeline, its pseudonyms,
 * the exports, and what survives a reload. Needs BRISEL_SERVER_BIN (README.md beside it).
 */
import { test, expect } from '@playwright/test';
import { readZip } from './support/zip';
import {
	createSession,
	documentRow,
	expectStatus,
	exportDownload,
	openDocument,
	openWorkspace,
	sessionRow,
	uploadFiles,
	useRealServer,
	type Content
} from './support/workspace';

const server = useRealServer();

/** The personal data of the interview note, each of which must never leave in an export. */
const PERSON = 'Claire Dubois';
const EMAIL = 'claire.dubois@exemple.fr';
const PHONE = '06 12 34 56 78';

const INTERVIEW = `Compte rendu d'entretien du 3 mars 2025

Madame ${PERSON} s'est présentée au cabinet pour le suivi de son dossier de succession.
Elle souhaite être contactée par courriel à l'adresse ${EMAIL} ou par téléphone au ${PHONE}.
Prochain rendez-vous à fixer après réception des pièces.
`;

const FOLLOW_UP = `Relance du 17 mars 2025

Nous sommes sans nouvelles de Madame ${PERSON} depuis l'entretien.
Un courrier lui a été adressé ; merci de répondre à ${EMAIL}.
`;

/** The pseudonym the document's spans give to the first occurrence of that type. */
function pseudonymOf(content: Content, type: string): string {
	const span = content.spans.find((s) => s.entity_type === type);
	expect(span, `no ${type} detected in ${content.filename}: ${JSON.stringify(content.spans)}`).toBeDefined();
	return span!.pseudonym;
}

/** Holds every pseudonym and none of the originals. */
function expectAnonymized(text: string, pseudonyms: string[]): void {
	for (const pseudonym of pseudonyms) expect(text).toContain(pseudonym);
	for (const original of [PERSON, 'Dubois', EMAIL, PHONE]) expect(text).not.toContain(original);
}

test('a text document is processed, shows its pseudonyms and exports without the personal data', async ({ page }) => {
	const requests = await openWorkspace(page, server());
	const session = await createSession(page, 'Succession Dubois');
	await expect(page.getByText('Drop PDF/DOCX here')).toBeVisible();

	await uploadFiles(page, [{ name: 'entretien.txt', text: INTERVIEW }]);
	await expectStatus(page, 'entretien.txt', 'done');
	await expect(documentRow(page, 'entretien.txt')).toContainText('Done');
	await expect(sessionRow(page, 'Succession Dubois')).toContainText('1 doc');

	const content = await openDocument(page, 'entretien.txt');
	await expect(page.getByTestId('viewer')).toContainText('entretien.txt');
	expect(content.original_md).toContain(PERSON);
	const pseudonyms = [pseudonymOf(content, 'PERSONNE'), pseudonymOf(content, 'EMAIL'), pseudonymOf(content, 'TELEPHONE')];
	// "{prefix}_{n}", the prefix being the session's choice (the page sends the user's) or the type.
	const prefix = (type: string) => session.pseudonym_prefixes[type] ?? type;
	expect(pseudonyms).toEqual(
		['PERSONNE', 'EMAIL', 'TELEPHONE'].map((type) => expect.stringMatching(new RegExp(`^${prefix(type)}_\\d+$`)))
	);
	expectAnonymized(content.anonymized_md, pseudonyms);

	// The whole session: a ZIP named after it, holding the document as anonymized Markdown.
	const zip = await exportDownload(page, { wholeSession: true, format: 'Markdown' });
	expect(zip.name).toBe('Succession Dubois_anonymized.zip');
	const entries = readZip(zip.bytes);
	expect([...entries.keys()]).toEqual(['entretien_anonymized.md']);
	expectAnonymized(entries.get('entretien_anonymized.md')!.toString('utf8'), pseudonyms);

	// The open document alone, as Markdown.
	const markdown = await exportDownload(page, { wholeSession: false, format: 'Markdown' });
	expect(markdown.name).toBe('entretien_anonymized.md');
	expectAnonymized(markdown.bytes.toString('utf8'), pseudonyms);

	// In web mode the page talks to the server that serves it, and to nothing else.
	const elsewhere = requests.filter((url) => !url.startsWith(`${server().url}/`));
	expect(elsewhere).toEqual([]);
});

test.fixme('the anonymized view shows the pseudonyms in place of the personal data', async ({ page }) => {
	// Waits for the document viewer: the main area shows only the open document's name so far.
	await openWorkspace(page, server());
	await createSession(page, 'Vue anonymisée');
	await uploadFiles(page, [{ name: 'entretien.txt', text: INTERVIEW }]);
	await expectStatus(page, 'entretien.txt', 'done');
	const content = await openDocument(page, 'entretien.txt');
	await page.getByRole('button', { name: 'Anonymized' }).click();
	const viewer = page.getByTestId('viewer');
	for (const type of ['PERSONNE', 'EMAIL', 'TELEPHONE']) await expect(viewer).toContainText(pseudonymOf(content, type));
	for (const original of [PERSON, EMAIL, PHONE]) await expect(viewer).not.toContainText(original);
});

test('the same person keeps one pseudonym across the documents of a session', async ({ page }) => {
	await openWorkspace(page, server());
	await createSession(page, 'Deux courriers');
	await uploadFiles(page, [
		{ name: 'entretien.txt', text: INTERVIEW },
		{ name: 'relance.txt', text: FOLLOW_UP }
	]);
	await expectStatus(page, 'entretien.txt', 'done');
	await expectStatus(page, 'relance.txt', 'done');
	const first = await openDocument(page, 'entretien.txt');
	const second = await openDocument(page, 'relance.txt');
	expect(pseudonymOf(second, 'PERSONNE')).toBe(pseudonymOf(first, 'PERSONNE'));
	expect(pseudonymOf(second, 'EMAIL')).toBe(pseudonymOf(first, 'EMAIL'));
	expectAnonymized(second.anonymized_md, [pseudonymOf(first, 'PERSONNE')]);
});

test('an unsupported file ends in error with the reason, and a name already there is skipped', async ({ page }) => {
	await openWorkspace(page, server());
	await createSession(page, 'Formats');
	await uploadFiles(page, [
		{ name: 'plan.odt', text: 'PK\u0003\u0004 not read', mimeType: 'application/vnd.oasis.opendocument.text' },
		{ name: 'notes.txt', text: INTERVIEW }
	]);
	await expectStatus(page, 'plan.odt', 'error');
	await documentRow(page, 'plan.odt').click();
	await expect(page.getByTestId('main-area')).toContainText('Processing failed');
	await expect(page.getByTestId('main-area')).toContainText('Unsupported file type: .odt');

	await expectStatus(page, 'notes.txt', 'done');
	await uploadFiles(page, [{ name: 'notes.txt', text: FOLLOW_UP }]);
	await expect(page.getByText("Couldn't import notes.txt: a document with the same name already exists.")).toBeVisible();
	await expect(documentRow(page, 'notes.txt')).toHaveCount(1);
	// The skipped upload replaced nothing.
	expect((await openDocument(page, 'notes.txt')).original_md).toContain('succession');
});

test('sessions and documents come back after a reload and in a fresh browser', async ({ page, browser }) => {
	await openWorkspace(page, server());
	await createSession(page, 'Dossier persistant');
	await uploadFiles(page, [{ name: 'entretien.txt', text: INTERVIEW }]);
	await expectStatus(page, 'entretien.txt', 'done');

	await page.reload();
	await expect(sessionRow(page, 'Dossier persistant')).toContainText('1 doc');
	await sessionRow(page, 'Dossier persistant').click();
	await expectStatus(page, 'entretien.txt', 'done');
	const content = await openDocument(page, 'entretien.txt');
	expectAnonymized(content.anonymized_md, [pseudonymOf(content, 'PERSONNE')]);

	// Nothing the first page stored in the browser: the list comes from the server.
	const fresh = await browser.newContext();
	try {
		const other = await fresh.newPage();
		await openWorkspace(other, server());
		await expect(sessionRow(other, 'Dossier persistant')).toContainText('1 doc');
	} finally {
		await fresh.close();
	}
});
