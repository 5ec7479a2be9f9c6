import { afterEach, describe, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';
import { translate } from './index';
import { MemoryStorage } from '$lib/testing/memoryStorage';

interface PageOptions {
	browserLanguage?: string;
	storage?: MemoryStorage;
	/** The bridge's invoke; no bridge (outside the shell) when absent. */
	invoke?: (command: string, args?: Record<string, unknown>) => Promise<unknown>;
}

/** Loads the language module as a fresh page start would. */
async function startPage({ browserLanguage = 'en-US', storage = new MemoryStorage(), invoke }: PageOptions = {}) {
	vi.resetModules();
	vi.stubGlobal('localStorage', storage);
	vi.stubGlobal('navigator', { language: browserLanguage });
	if (invoke) vi.stubGlobal('window', { __BRISEL_SHELL__: { invoke } });
	const i18n = await import('./index');
	return { ...i18n, storage };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
	vi.unstubAllGlobals();
	vi.doUnmock('./catalogue');
});

describe('translate', () => {
	test.each([
		['en', 'sessions.docsCount', { count: 3 }, '3 docs'],
		['fr', 'sessions.docsCount', { count: 3 }, '3 docs'],
		['en', 'setup.step', { n: 2, total: 5 }, 'Step 2 of 5'],
		['fr', 'setup.step', { n: 2, total: 5 }, 'Étape 2 sur 5'],
		['en', 'sessions.docCount', { count: 1, name: 'unused' }, '1 doc'],
		['en', 'setup.step', { n: 2 }, 'Step 2 of {total}'],
		['fr', 'sessions.deleteConfirm', { name: 'Prix $& $1' }, 'Supprimer la session « Prix $& $1 » et tous ses documents ?'],
		['en', 'no.such.key', { count: 1 }, 'no.such.key']
	] as const)('%s %s with %j', (locale, key, values, expected) => {
		expect(translate(locale, key, values)).toBe(expected);
	});

	test('a text missing in French falls back to English, then to the key', async () => {
		vi.resetModules();
		vi.doMock('./catalogue', () => ({
			en: { 'greeting.hello': 'Hello {name}', 'only.english': 'English only' },
			fr: { 'greeting.hello': 'Bonjour {name}' }
		}));
		const { translate: lookup } = await import('./index');
		expect(lookup('fr', 'greeting.hello', { name: 'Ana' })).toBe('Bonjour Ana');
		expect(lookup('fr', 'only.english')).toBe('English only');
		expect(lookup('fr', 'missing.everywhere')).toBe('missing.everywhere');
	});

	test('values replace in the order given, each the first occurrence of its name', () => {
		// A value that itself looks like a later placeholder is filled in by that later value.
		expect(translate('en', 'sessions.deleteFailed', { name: '{error}', error: 'boom' })).toBe(
			'Could not delete session "boom": {error}'
		);
	});
});

describe('language store', () => {
	test.each([
		['French browser, nothing stored', 'fr-CA', null, 'fr'],
		['English browser, nothing stored', 'en-GB', null, 'en'],
		['other browser language', 'de-DE', null, 'en'],
		['stored choice beats the browser', 'fr-FR', 'en', 'en'],
		['stored French', 'en-US', 'fr', 'fr'],
		['unknown stored value is ignored', 'fr-BE', 'de', 'fr']
	])('start: %s', async (_case, browserLanguage, stored, expected) => {
		const storage = new MemoryStorage();
		if (stored) storage.setItem('brisel-locale', stored);
		const { localeStore, t } = await startPage({ browserLanguage, storage });
		expect(localeStore.locale).toBe(expected);
		expect(t('status.done')).toBe(expected === 'fr' ? 'Terminé' : 'Done');
		// Starting never writes: an unknown stored value stays until the user chooses.
		expect(storage.getItem('brisel-locale')).toBe(stored);
	});

	test('a choice is stored, switches every text at once and holds at the next start', async () => {
		const first = await startPage({ browserLanguage: 'fr-FR' });
		const seen: string[] = [];
		const unsubscribe = first.localeStore.subscribe((locale) => seen.push(locale));
		expect(first.t('status.queued')).toBe('En attente');

		first.localeStore.setLocale('en');
		unsubscribe();
		expect(seen).toEqual(['fr', 'en']);
		expect(get(first.localeStore)).toBe('en');
		expect(first.t('status.queued')).toBe('Queued');
		expect(first.storage.getItem('brisel-locale')).toBe('en');

		const next = await startPage({ browserLanguage: 'fr-FR', storage: first.storage });
		expect(next.localeStore.locale).toBe('en');
	});

	test('outside the shell switching raises nothing; a refused storage only loses the choice', async () => {
		const storage = new MemoryStorage();
		storage.setItem = () => {
			throw new DOMException('quota', 'QuotaExceededError');
		};
		const { localeStore, t } = await startPage({ storage });
		expect(() => localeStore.setLocale('fr')).not.toThrow();
		expect(() => localeStore.syncNativeMenu()).not.toThrow();
		expect(t('status.error')).toBe('Erreur');
	});

	test('in the shell the application menu follows the language, without waiting for it', async () => {
		const invoke = vi.fn(() => new Promise<null>(() => {}));
		const { localeStore } = await startPage({ browserLanguage: 'fr-FR', invoke });
		localeStore.syncNativeMenu();
		localeStore.setLocale('en');
		expect(localeStore.locale).toBe('en');
		expect(invoke.mock.calls).toEqual([
			['set_menu_locale', { locale: 'fr' }],
			['set_menu_locale', { locale: 'en' }]
		]);
	});

	test('a failing menu update is ignored', async () => {
		const invoke = vi.fn(() => Promise.reject('menu could not be built'));
		const { localeStore, t } = await startPage({ invoke });
		localeStore.setLocale('fr');
		localeStore.syncNativeMenu();
		await settle();
		expect(invoke).toHaveBeenCalledTimes(2);
		expect(t('status.processing')).toBe('En cours');
	});
});
