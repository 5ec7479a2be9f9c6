import { entityColour, OTHER_ENTITY_COLOUR } from '$lib/viewer/colours';

/** The viewer's colours, except that the dictionary does not list NRP and shows it grey. */
export function dictionaryColour(type: string): string {
	return type === 'NRP' ? OTHER_ENTITY_COLOUR : entityColour(type);
}
