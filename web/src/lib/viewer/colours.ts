/** The colour of each entity type, as the viewer shows it, and the types a user may choose. */

const COLOURS: Record<string, string> = {
	PERSONNE: '#60a5fa',
	ORGANISATION: '#a78bfa',
	NRP: '#a78bfa',
	LIEU: '#34d399',
	ADRESSE: '#2dd4bf',
	TELEPHONE: '#fb923c',
	SIREN: '#f87171',
	SIRET: '#f87171',
	IBAN: '#f472b6',
	NIR: '#fb7185',
	RCS: '#fbbf24',
	DATE_TIME: '#fbbf24',
	TVA: '#818cf8',
	ORIAS: '#8b5cf6',
	EMAIL: '#22d3ee',
	URL: '#38bdf8'
};

/** Grey of `ADRESSE_IP` and of every type the table does not name. */
export const OTHER_ENTITY_COLOUR = '#94a3b8';

export function entityColour(type: string): string {
	return Object.hasOwn(COLOURS, type) ? COLOURS[type] : OTHER_ENTITY_COLOUR;
}

/** The types offered for a change of type, in the order they are listed. */
export const ENTITY_TYPES_FOR_CHANGE = [
	'PERSONNE',
	'ORGANISATION',
	'LIEU',
	'ADRESSE',
	'TELEPHONE',
	'SIREN',
	'SIRET',
	'IBAN',
	'NIR',
	'RCS',
	'TVA',
	'EMAIL',
	'URL',
	'ADRESSE_IP'
] as const;
