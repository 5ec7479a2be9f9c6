import { describe, expect, test } from 'vitest';
import { en, fr } from './catalogue';

// The catalogue's keys, area by area, as the screens use them.
const KEYS_BY_AREA: Record<string, string> = {
	topbar:
		'toggleSessions, original, review, anonymized, loadingNer, searchPlaceholder, previousMatch, nextMatch, exportAll, exportFullSession, exportCurrentNotReady, exportNoCurrentDocument, exportCurrentFailed, exportMarkdown, exportOriginal, exporting, exportFailed, deanonymizePanel, dictionaryPanel, parameters, passkeys, signOut',
	welcome: 'createSession, selectExisting',
	app: 'startingBackend, loadingNer, processingFailed, selectDocument',
	sessions: 'title, new, loading, empty, options, rename, delete, deleteConfirm, deleteTitle, deleteFailed, docCount, docsCount',
	createSession: 'title, placeholder, cancel, create',
	documents: 'title, upload, loading, dropHere, browse, dropToUpload, duplicateSkipped, remove, removeConfirm, removeTitle, removeFailed, cancelled',
	status: 'queued, processing, done, error',
	viewer: 'loading, unflip, unflipTitle, unflipConfirmBody, unflipCancel, unflipConfirm',
	pii: 'original, pseudonym, close, changePseudonym, changeType, deanonymize, save, cancel, mergeConfirmTitle, mergeConfirmBody, mergeConfirmYes, scopeTitle, scopeBody, scopeString, scopeEntity, processing',
	selection: 'tooLong, anonymize, cancel',
	deanon:
		'title, titleAnonymize, swapMode, close, placeholder, placeholderAnonymize, inputLabel, outputLabel, outputLabelAnonymize, outputEmpty, outputEmptyAnonymize, action, actionAnonymize, copy, clear, documentButton, documentHint, documentDrop, documentBusy, documentDone, documentUnsupported, documentFailed, documentNotProcessed',
	report:
		'title, placeholder, includeSessionDocument, includeSessionDocuments, transmissionNotice, submit, submitWithDocument, submitWithDocuments, submitting, submittingWithDocuments, cancel, close, success, successWithDocument, successWithDocuments, alreadySent, error, tooLarge, missingOriginals, button',
	update: 'downloading, restarting, failed, logPath, dismiss',
	undo: 'refusedDrift, refusedDriftGeneric',
	drift: 'regenerationRefused',
	dictionary: 'locked, title, close, count, loading, empty, manual, manualShort, addPlaceholder, addTypeAuto, add, adding, alreadyExists, emptyEntry, added',
	connection: 'reloaded, unreachable',
	settings:
		'title, language, close, pseudonymPrefixes, pseudonymPrefixes.hint, pseudonymPrefixes.reset, entity.PERSONNE, entity.ORGANISATION, entity.LIEU, entity.ADRESSE, entity.TELEPHONE, entity.EMAIL, entity.URL',
	entityType: 'PERSONNE, ORGANISATION, LIEU, ADRESSE, TELEPHONE, EMAIL, URL, ADRESSE_IP, NIR, SIREN, SIRET, IBAN, RCS, TVA, ORIAS, DATE_TIME',
	sessionSearch: 'placeholder, empty, noResults, searching, count, close',
	'auth.signIn': 'title, tabTitle, subtitle, passkeyButton, passkeyWaiting, divider, emailLabel, emailPlaceholder, submit, submitting, passkeyFailed, genericError',
	'auth.checkEmail': 'tabTitle, title, bodyWithEmail, bodyNoEmail, resent, resend, resending, resendFailed, useDifferent',
	'auth.callback': 'tabTitle, verifying, failedTitle, missingToken, expired, genericError, back',
	setup: 'tabTitle, step, back, continue',
	'setup.url': 'title, subtitle, label, placeholder, invalid, port, path, notPublic, schemeHttps, schemeHttp',
	'setup.tls': 'label, files, filesHelp, certPath, keyPath, pathsRequired, internal, internalHelp, acme, acmeHelp, none, noneHelp',
	'setup.email': 'title, subtitle, label, placeholder, invalid',
	'setup.smtp': 'title, subtitle, host, port, user, password, sender, tls, test, testing, testOk, testFailed, skipTest',
	'setup.backup':
		'title, subtitle, modeCloud, modeLocal, bucket, endpoint, endpointHelp, region, accessKey, secretKey, path, directory, directoryHelp, test, testing, testOk, testOkLocal, testFailed, configureLater',
	'setup.review':
		'title, subtitle, url, email, smtp, backup, backupNone, tls, tlsFiles, tlsInternal, tlsAcme, tlsNone, fixTls, complete, completing, error, noBackupProgram',
	'setup.done': 'title, body, copy, copied, note',
	'setup.alreadyDone': 'title, body, goHome'
};

const EXPECTED_KEYS = Object.entries(KEYS_BY_AREA).flatMap(([area, names]) =>
	names.split(', ').map((name) => `${area}.${name}`)
);

// French texts whose space before ":", "?" and "!" is a no-break space.
const NO_BREAK_SPACE_KEYS = [
	'report.success',
	'auth.checkEmail.resend',
	'setup.url.subtitle',
	'setup.url.port',
	'setup.tls.filesHelp',
	'setup.tls.acmeHelp',
	'setup.tls.noneHelp',
	'setup.smtp.subtitle',
	'setup.smtp.testFailed',
	'setup.review.noBackupProgram',
	'setup.backup.testFailed',
	'setup.done.body',
	'setup.done.copied',
	'setup.done.note'
];

const NBSP = '\u00a0';
const languages = { en, fr } as Record<string, Record<string, string>>;

function placeholders(text: string): string[] {
	return [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]);
}

describe('catalogue', () => {
	test.each(['en', 'fr'])('%s holds exactly the listed keys, each with a text', (lang) => {
		const texts = languages[lang];
		// The catalogue's 303 texts and the review step's note that no Litestream came with this installation.
		expect(EXPECTED_KEYS).toHaveLength(304);
		expect(Object.keys(texts).sort()).toEqual([...EXPECTED_KEYS].sort());
		for (const key of EXPECTED_KEYS) expect(texts[key].trim(), key).not.toBe('');
	});

	test('both languages use the same placeholders, each at most once per text', () => {
		for (const key of EXPECTED_KEYS) {
			const inEnglish = placeholders(en[key as keyof typeof en]);
			const inFrench = placeholders(fr[key as keyof typeof fr]);
			expect(new Set(inEnglish).size, `${key} repeats a placeholder`).toBe(inEnglish.length);
			expect(inFrench.sort(), key).toEqual(inEnglish.sort());
		}
	});

	test('no-break spaces stand exactly where French typography asks for them', () => {
		for (const key of EXPECTED_KEYS) {
			const english = en[key as keyof typeof en];
			const french = fr[key as keyof typeof fr];
			expect(english.includes(NBSP), `English ${key}`).toBe(false);
			if (NO_BREAK_SPACE_KEYS.includes(key)) {
				// Punctuation, not the colon of a port such as ":8741".
				expect(french, key).not.toMatch(/ [:?!](\s|$)/);
				expect(french, key).toMatch(new RegExp(`${NBSP}[:?!]`));
			} else {
				expect(french.includes(NBSP), `French ${key}`).toBe(false);
			}
		}
		expect(fr['setup.done.note']).toContain(`15${NBSP}minutes`);
	});

	test('French uses the typographic apostrophe, English the plain one', () => {
		for (const key of EXPECTED_KEYS) {
			expect(fr[key as keyof typeof fr], key).not.toContain("'");
			expect(en[key as keyof typeof en], key).not.toContain('’');
		}
	});

	test.each([
		['sessions.deleteConfirm', 'Delete session "{name}" and all its documents?', 'Supprimer la session « {name} » et tous ses documents ?'],
		['documents.duplicateSkipped', "Couldn't import {names}: a document with the same name already exists.", 'Import impossible pour {names} : un document avec le même nom existe déjà.'],
		['dictionary.alreadyExists', '“{text}” is already in the dictionary as {pseudonym}.', '« {text} » figure déjà dans le dictionnaire ({pseudonym}).'],
		['setup.smtp.testFailed', 'Test failed: {error}', `Échec du test${NBSP}: {error}`],
		['entityType.TELEPHONE', 'Phone numbers', 'Téléphones'],
		['settings.entity.EMAIL', 'Email', 'E-mail']
	])('%s keeps its exact wording', (key, english, french) => {
		expect(en[key as keyof typeof en]).toBe(english);
		expect(fr[key as keyof typeof fr]).toBe(french);
	});
});
