import { afterEach, describe, expect, test, vi } from 'vitest';
import { mergeStoredSettings, serializeSettings } from './persisted';
import { defaultPrefixes, sanitizePrefix } from './prefixes';
import { MemoryStorage } from '$lib/testing/memoryStorage';

/** A fresh page start: the settings store as its module loads, with this storage and browser. */
async function startPage(stored: Record<string, string> = {}, browserLanguage = 'en-US') {
	vi.resetModules();
	const storage = new MemoryStorage();
	for (const [key, value] of Object.entries(stored)) storage.setItem(key, value);
	vi.stubGlobal('localStorage', storage);
	vi.stubGlobal('navigator', { language: browserLanguage });
	const { settingsStore } = await import('$lib/stores/settings');
	const saved = () => JSON.parse(storage.getItem('brisel-settings') ?? 'null');
	return { settingsStore, storage, saved };
}

afterEach(() => vi.unstubAllGlobals());

describe('the prefix field rule', () => {
	test.each([
		['a-b c9_', 'ABC9_'],
		['x'.repeat(40), 'X'.repeat(30)],
		['Société_2', 'SOCIT_2'],
		['  ', ''],
		['client-', 'CLIENT']
	])('%j is kept as %j', (typed, kept) => {
		expect(sanitizePrefix(typed)).toBe(kept);
	});
});

describe('stored settings', () => {
	const start = { sessionPanelWidth: 220, documentPanelWidth: 240, drawerWidth: 380, pseudonymPrefixes: defaultPrefixes('en') };

	test.each([
		['not JSON', '{oops', start],
		['JSON but not an object', '[1,2]', start],
		['a zero width keeps the start value', '{"documentPanelWidth":0,"sessionPanelWidth":300}', { ...start, sessionPanelWidth: 300 }],
		['a width that is not a number is ignored', '{"drawerWidth":"500"}', start],
		[
			'only the seven known types with string values',
			'{"pseudonymPrefixes":{"PERSONNE":"CLIENT","IBAN":"BANK","LIEU":7}}',
			{ ...start, pseudonymPrefixes: { ...start.pseudonymPrefixes, PERSONNE: 'CLIENT' } }
		],
		['prefixes that are not an object', '{"pseudonymPrefixes":"PERSON"}', start]
	])('%s', (_case, text, expected) => {
		expect(mergeStoredSettings(start, text)).toEqual(expected);
	});

	test('the stored form has exactly the four persisted members', () => {
		const text = serializeSettings({ ...start, backendReady: true, reportDialogOpen: true } as typeof start);
		expect(Object.keys(JSON.parse(text)).sort()).toEqual(
			['documentPanelWidth', 'drawerWidth', 'pseudonymPrefixes', 'sessionPanelWidth']
		);
	});
});

describe('settingsStore', () => {
	test('prefixes start at the defaults of the start language', async () => {
		expect((await startPage({}, 'fr-CA')).settingsStore.value.pseudonymPrefixes.PERSONNE).toBe('PERSONNE');
		expect((await startPage({ 'brisel-locale': 'en' }, 'fr-FR')).settingsStore.value.pseudonymPrefixes.PERSONNE).toBe(
			'PERSON'
		);
	});

	test('loadFromStorage takes stored values over the start values', async () => {
		const { settingsStore } = await startPage({
			'brisel-settings': JSON.stringify({ sessionPanelWidth: 300, documentPanelWidth: 0, pseudonymPrefixes: { URL: 'LINK' } })
		});
		settingsStore.loadFromStorage();
		const s = settingsStore.value;
		expect([s.sessionPanelWidth, s.documentPanelWidth, s.drawerWidth]).toEqual([300, 240, 380]);
		expect(s.pseudonymPrefixes).toEqual({ ...defaultPrefixes('en'), URL: 'LINK' });
	});

	test('a typed prefix is stored by the field rule and saved at once', async () => {
		const { settingsStore, saved } = await startPage();
		expect(settingsStore.setPseudonymPrefix('EMAIL', 'mail-to')).toBe('MAILTO');
		expect(settingsStore.value.pseudonymPrefixes.EMAIL).toBe('MAILTO');
		expect(saved().pseudonymPrefixes.EMAIL).toBe('MAILTO');
	});

	test('a language switch moves default prefixes along and keeps the custom ones', async () => {
		const { settingsStore, saved } = await startPage();
		settingsStore.setPseudonymPrefix('ORGANISATION', 'CLIENT');
		settingsStore.applyLocaleChange('en', 'fr');
		const prefixes = settingsStore.value.pseudonymPrefixes;
		expect([prefixes.PERSONNE, prefixes.ORGANISATION, prefixes.TELEPHONE]).toEqual(['PERSONNE', 'CLIENT', 'TELEPHONE']);
		expect(saved().pseudonymPrefixes).toEqual(prefixes);
	});

	test('a switch that changes no prefix does not save', async () => {
		const { settingsStore, storage } = await startPage();
		settingsStore.applyLocaleChange('en', 'en');
		// EMAIL and URL are the same in both languages; everything else is custom.
		for (const type of ['PERSONNE', 'ORGANISATION', 'LIEU', 'ADRESSE', 'TELEPHONE']) {
			settingsStore.update((s) => ({ ...s, pseudonymPrefixes: { ...s.pseudonymPrefixes, [type]: 'MINE' } }));
		}
		settingsStore.applyLocaleChange('en', 'fr');
		expect(storage.getItem('brisel-settings')).toBeNull();
	});

	test('reset uses the language the page would start in now', async () => {
		const { settingsStore, storage, saved } = await startPage();
		settingsStore.setPseudonymPrefix('LIEU', 'CITY');
		storage.setItem('brisel-locale', 'fr');
		settingsStore.resetPseudonymPrefixes();
		expect(settingsStore.value.pseudonymPrefixes).toEqual(defaultPrefixes('fr'));
		expect(saved().pseudonymPrefixes).toEqual(defaultPrefixes('fr'));
	});

	test('toggling the session panel is not saved', async () => {
		const { settingsStore, storage } = await startPage();
		settingsStore.toggleSessionPanel();
		expect(settingsStore.value.sessionPanelVisible).toBe(false);
		expect(storage.getItem('brisel-settings')).toBeNull();
	});
});
