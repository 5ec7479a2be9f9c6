/**
 * The settings kept across page starts: browser local storage under "brisel-settings", a JSON
 * object with exactly the three panel widths and the pseudonym prefixes.
 */

import { PREFIX_ENTITY_TYPES, type PseudonymPrefixes } from './prefixes';

export const SETTINGS_STORAGE_KEY = 'brisel-settings';

export interface PersistedSettings {
	sessionPanelWidth: number;
	documentPanelWidth: number;
	drawerWidth: number;
	pseudonymPrefixes: PseudonymPrefixes;
}

const WIDTHS = ['sessionPanelWidth', 'documentPanelWidth', 'drawerWidth'] as const;

function isObject(value: unknown): value is Record<string, unknown> {
	return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/**
 * The stored form of `settings`, with only the four persisted members (the store holds many
 * more that must not outlive the page).
 */
export function serializeSettings(settings: PersistedSettings): string {
	const persisted: PersistedSettings = {
		sessionPanelWidth: settings.sessionPanelWidth,
		documentPanelWidth: settings.documentPanelWidth,
		drawerWidth: settings.drawerWidth,
		pseudonymPrefixes: settings.pseudonymPrefixes
	};
	return JSON.stringify(persisted);
}

/**
 * `current` with what the stored text may change in it. A width counts only when it is a
 * number other than zero (a collapsed panel saved as 0 would otherwise stay invisible); of the
 * prefixes only the seven known types with string values count. Text that is not JSON, or JSON
 * that is not an object, changes nothing.
 */
export function mergeStoredSettings<T extends PersistedSettings>(current: T, stored: string | null): T {
	if (stored === null) return current;
	let parsed: unknown;
	try {
		parsed = JSON.parse(stored);
	} catch {
		return current;
	}
	if (!isObject(parsed)) return current;

	const next: T = { ...current, pseudonymPrefixes: { ...current.pseudonymPrefixes } };
	for (const name of WIDTHS) {
		const width = parsed[name];
		if (typeof width === 'number' && Number.isFinite(width) && width !== 0) next[name] = width;
	}
	const prefixes = parsed.pseudonymPrefixes;
	if (isObject(prefixes)) {
		for (const type of PREFIX_ENTITY_TYPES) {
			const prefix = prefixes[type];
			if (typeof prefix === 'string') next.pseudonymPrefixes[type] = prefix;
		}
	}
	return next;
}
