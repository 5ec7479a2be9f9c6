/**
 * The pseudonym prefixes: the seven entity types whose new pseudonyms start with a prefix the
 * user can choose, their defaults in each language, and the rule a typed prefix goes through.
 */

import type { Locale } from '$lib/i18n';

/** The entity types that carry a prefix, in the order the settings dialog lists them. */
export const PREFIX_ENTITY_TYPES = [
	'PERSONNE',
	'ORGANISATION',
	'LIEU',
	'ADRESSE',
	'TELEPHONE',
	'EMAIL',
	'URL'
] as const;

export type PrefixEntityType = (typeof PREFIX_ENTITY_TYPES)[number];

export type PseudonymPrefixes = Record<string, string>;

const DEFAULTS: Record<Locale, Record<PrefixEntityType, string>> = {
	en: {
		PERSONNE: 'PERSON',
		ORGANISATION: 'ORGANIZATION',
		LIEU: 'PLACE',
		ADRESSE: 'ADDRESS',
		TELEPHONE: 'PHONE',
		EMAIL: 'EMAIL',
		URL: 'URL'
	},
	fr: {
		PERSONNE: 'PERSONNE',
		ORGANISATION: 'ORGANISATION',
		LIEU: 'LIEU',
		ADRESSE: 'ADRESSE',
		TELEPHONE: 'TELEPHONE',
		EMAIL: 'EMAIL',
		URL: 'URL'
	}
};

export const PREFIX_MAX_LENGTH = 30;

export function isPrefixEntityType(type: string): type is PrefixEntityType {
	return (PREFIX_ENTITY_TYPES as readonly string[]).includes(type);
}

/** A fresh map of the seven defaults of `locale` (callers may change it). */
export function defaultPrefixes(locale: Locale): PseudonymPrefixes {
	return { ...DEFAULTS[locale] };
}

/** The default prefix of one type in `locale`. */
export function defaultPrefix(locale: Locale, type: PrefixEntityType): string {
	return DEFAULTS[locale][type];
}

/**
 * What a prefix field keeps of the typed text: upper case, only A–Z, 0–9 and "_", at most 30
 * characters. Pseudonyms are built as "{prefix}_{n}", so anything else would make them
 * ambiguous or unsafe to search for.
 */
export function sanitizePrefix(typed: string): string {
	return typed
		.toUpperCase()
		.replace(/[^A-Z0-9_]/g, '')
		.slice(0, PREFIX_MAX_LENGTH);
}
