/**
 * The page's language and its texts.
 *
 * `localeStore` holds the language ("en" or "fr"), decided once when the page starts: the choice
 * stored under "brisel-locale", else French when the browser prefers a French tag, else English.
 * Nothing is stored until the user chooses in the settings dialog (`setLocale`).
 *
 * `t(key, values)` looks a text up in the current language. Called from a component's markup it
 * re-runs when the language changes, so every visible text switches at once.
 */

import { fromStore, get, writable } from 'svelte/store';
import { inShell, setMenuLocale } from '$lib/shell/bridge';
import { en, fr, type MessageKey } from './catalogue';

export type { MessageKey } from './catalogue';

export type Locale = 'en' | 'fr';

export const LOCALES: readonly Locale[] = ['en', 'fr'];

export const LOCALE_STORAGE_KEY = 'brisel-locale';

export type PlaceholderValues = Record<string, string | number>;

const catalogue: Record<Locale, Partial<Record<string, string>>> = { en, fr };

function isLocale(value: unknown): value is Locale {
	return value === 'en' || value === 'fr';
}

function storage(): Storage | null {
	try {
		return typeof localStorage === 'undefined' ? null : localStorage;
	} catch {
		// Storage can be refused outright (privacy settings); the page goes on without it.
		return null;
	}
}

/**
 * The language the page starts in, by the rule above. Also what the settings store uses for
 * the default pseudonym prefixes.
 */
export function startLocale(): Locale {
	let stored: string | null = null;
	try {
		stored = storage()?.getItem(LOCALE_STORAGE_KEY) ?? null;
	} catch {
		stored = null;
	}
	if (isLocale(stored)) return stored;
	const tag = typeof navigator === 'undefined' ? '' : (navigator.language ?? '');
	return tag.toLowerCase().startsWith('fr') ? 'fr' : 'en';
}

/**
 * The text of `key` in `locale`, else in English, else the key itself; then each value replaces
 * the first "{name}" of its name, in the order given. Placeholders without a value stay.
 */
export function translate(locale: Locale, key: string, values?: PlaceholderValues): string {
	let text = catalogue[locale][key] ?? catalogue.en[key] ?? key;
	if (values) {
		for (const [name, value] of Object.entries(values)) {
			// A replacer function, so that "$&" and the like in a value stay literal.
			text = text.replace(`{${name}}`, () => String(value));
		}
	}
	return text;
}

const current = writable<Locale>(startLocale());
const currentValue = fromStore(current);

function pushToShell(locale: Locale): void {
	if (!inShell()) return;
	try {
		// Not awaited: the menu follows when it can, and a failure changes nothing for the page.
		setMenuLocale(locale).catch(() => {});
	} catch {
		// ignored, as above
	}
}

export const localeStore = {
	subscribe: current.subscribe,

	/** The current language. */
	get locale(): Locale {
		return get(current);
	},

	/** Switches the language, remembers the choice and tells the application menu. */
	setLocale(locale: Locale): void {
		current.set(locale);
		try {
			storage()?.setItem(LOCALE_STORAGE_KEY, locale);
		} catch {
			// A full or refused storage only loses the choice for the next start.
		}
		pushToShell(locale);
	},

	/** Tells the application menu the current language; called once at start, in the shell. */
	syncNativeMenu(): void {
		pushToShell(get(current));
	}
};

/** The text of `key` in the current language; see `translate`. */
export function t(key: MessageKey | (string & {}), values?: PlaceholderValues): string {
	return translate(currentValue.current, key, values);
}
