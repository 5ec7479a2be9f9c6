import { describe, expect, it } from 'vitest';
import { widenEnd, widenStart } from './pointer';

/** The text with the selection [start, end) widened, written between brackets. */
function widened(text: string, start: number, end: number): string {
	const from = widenStart(text, start);
	const to = widenEnd(text, end);
	return `${text.slice(0, from)}[${text.slice(from, to)}]${text.slice(to)}`;
}

describe('widening a selection to whole words', () => {
	it.each([
		['both ends in the middle of words', 'Maître Dupont plaide', 9, 16, 'Maître [Dupont plaide]'],
		['already on word bounds: unchanged', 'Maître Dupont plaide', 7, 13, 'Maître [Dupont] plaide'],
		['an apostrophe and a hyphen belong to the word', "l'avocat Jean-Pierre, hier", 4, 16, "[l'avocat Jean-Pierre], hier"],
		['the right single quotation mark too', 'chez l\u2019étude', 8, 9, 'chez [l\u2019étude]'],
		['digits and accents are word characters', 'ÉTUDE 42bis.', 2, 8, '[ÉTUDE 42bis].'],
		['punctuation and spaces stop the widening', '(Dupont) et', 2, 3, '([Dupont]) et'],
		['a letter outside the basic plane is kept whole', 'x 𝐀𝐁c y', 4, 4, 'x [𝐀𝐁c] y']
	])('%s', (_case, text, start, end, expected) => {
		expect(widened(text, start, end)).toBe(expected);
	});
});
