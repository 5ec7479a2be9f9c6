/**
 * The page-wide settings: backend readiness, panel widths, which dialogs are open, the state of
 * the self-update and the pseudonym prefixes for new sessions. Only the widths and the prefixes
 * are kept across page starts (see $lib/settings/persisted).
 */
import { writable, get } from 'svelte/store';
import { startLocale, type Locale } from '$lib/i18n';
import {
	PREFIX_ENTITY_TYPES,
	defaultPrefix,
	defaultPrefixes,
	sanitizePrefix
} from '$lib/settings/prefixes';
import { SETTINGS_STORAGE_KEY, mergeStoredSettings, serializeSettings } from '$lib/settings/persisted';

export { sanitizePrefix } from '$lib/settings/prefixes';

export type UpdateStatus = null | 'downloading' | 'restarting' | 'failed';

export interface SettingsState {
	backendReady: boolean;
	analyzerReady: boolean;
	sessionPanelWidth: number;
	documentPanelWidth: number;
	drawerWidth: number;
	sessionPanelVisible: boolean;
	settingsDialogOpen: boolean;
	reportDialogOpen: boolean;
	updateStatus: UpdateStatus;
	updateVersion: string | null;
	updateError: string | null;
	updateLogPath: string | null;
	pseudonymPrefixes: Record<string, string>;
}

const state = writable<SettingsState>({
	backendReady: false,
	analyzerReady: false,
	sessionPanelWidth: 220,
	documentPanelWidth: 240,
	drawerWidth: 380,
	sessionPanelVisible: true,
	settingsDialogOpen: false,
	reportDialogOpen: false,
	updateStatus: null,
	updateVersion: null,
	updateError: null,
	updateLogPath: null,
	pseudonymPrefixes: defaultPrefixes(startLocale())
});

function storage(): Storage | null {
	try {
		return typeof localStorage === 'undefined' ? null : localStorage;
	} catch {
		// Storage can be refused outright (privacy settings); the settings then last one page.
		return null;
	}
}

export const settingsStore = {
	subscribe: state.subscribe,
	update: state.update,
	get value(): SettingsState {
		return get(state);
	},

	/** Takes the stored widths and prefixes over the start values; bad stored text is ignored. */
	loadFromStorage(): void {
		let stored: string | null = null;
		try {
			stored = storage()?.getItem(SETTINGS_STORAGE_KEY) ?? null;
		} catch {
			return;
		}
		state.update((s) => mergeStoredSettings(s, stored));
	},

	/** Writes the persisted members again, whole. */
	save(): void {
		try {
			storage()?.setItem(SETTINGS_STORAGE_KEY, serializeSettings(get(state)));
		} catch {
			// A full or refused storage loses the settings for the next start only.
		}
	},

	/** Every prefix back to its default in the language the page would start in now. */
	resetPseudonymPrefixes(): void {
		state.update((s) => ({ ...s, pseudonymPrefixes: defaultPrefixes(startLocale()) }));
		settingsStore.save();
	},

	/** Stores one prefix as its field's rule leaves it, saves at once, and returns what was kept. */
	setPseudonymPrefix(type: string, typed: string): string {
		const prefix = sanitizePrefix(typed);
		state.update((s) => ({ ...s, pseudonymPrefixes: { ...s.pseudonymPrefixes, [type]: prefix } }));
		settingsStore.save();
		return prefix;
	},

	/**
	 * After a language switch: prefixes still at the old language's default follow the new
	 * language; prefixes the user chose stay as they are.
	 */
	applyLocaleChange(from: string, to: string): void {
		if (from === to || !isLocale(from) || !isLocale(to)) return;
		let changed = false;
		state.update((s) => {
			const prefixes = { ...s.pseudonymPrefixes };
			for (const type of PREFIX_ENTITY_TYPES) {
				const next = defaultPrefix(to, type);
				if (prefixes[type] === defaultPrefix(from, type) && prefixes[type] !== next) {
					prefixes[type] = next;
					changed = true;
				}
			}
			return changed ? { ...s, pseudonymPrefixes: prefixes } : s;
		});
		if (changed) settingsStore.save();
	},

	/** Shows or hides the sessions panel; not kept across page starts. */
	toggleSessionPanel(): void {
		state.update((s) => ({ ...s, sessionPanelVisible: !s.sessionPanelVisible }));
	}
};

function isLocale(value: string): value is Locale {
	return value === 'en' || value === 'fr';
}
