import { describe, expect, it } from 'vitest';
import type { DocumentContent, Span } from '$lib/api';
import { highlightSource, type HighlightedSource } from './highlight';

function span(id: number, start: number, end: number, extra: Partial<Span> = {}): Span {
	return {
		id,
		entity_type: 'PERSONNE',
		original_text: 'x',
		pseudonym: `P_${id}`,
		original_start: start,
		original_end: end,
		anonymized_start: start,
		anonymized_end: end,
		...extra
	};
}

function content(source: string, spans: Span[], anonymized = source): DocumentContent {
	return { original_md: source, anonymized_md: anonymized, spans };
}

/** The text with each marker written as [k]. */
function readable({ text, markers }: HighlightedSource): string {
	return text.split(markers.open).join('[').split(markers.close).join(']');
}

describe('highlightSource', () => {
	it.each([
		['two spans with one start: the longer wins', [span(1, 0, 4), span(2, 0, 9)], [2]],
		['a span ending before it starts is ignored', [span(1, 5, 2), span(2, 0, 3)], [2]],
		['an empty span is ignored', [span(1, 4, 4), span(2, 0, 3)], [2]],
		['a span starting below 0 is ignored', [span(1, -1, 3), span(2, 4, 6)], [2]],
		['a span starting inside an earlier one is skipped', [span(1, 0, 6), span(2, 3, 9)], [1]],
		['spans given out of order are drawn in text order', [span(2, 6, 9), span(1, 0, 3)], [1, 2]]
	])('%s', (_, spans, ids) => {
		const highlighted = highlightSource(content('Jean Dupont est là', spans), 'review');
		expect(highlighted.pieces.map((p) => p.span.id)).toEqual(ids);
		expect(highlighted.text.split(highlighted.markers.open)).toHaveLength(ids.length + 1);
	});

	it('puts each entity as a numbered marker in place of its range, in the mode of the view', () => {
		const s = span(3, 11, 17, { anonymized_start: 4, anonymized_end: 9 });
		const review = highlightSource(content('Bonjour M. Dupont.', [s], 'Vu: IBAN1 ici'), 'review');
		expect(readable(review)).toBe('Bonjour M. [0].');
		expect(review.pieces[0]).toEqual({ span: s, text: 'Dupont' });
		const anonymized = highlightSource(content('Bonjour M. Dupont.', [s], 'Vu: IBAN1 ici'), 'anonymized');
		expect(readable(anonymized)).toBe('Vu: [0] ici');
		expect(anonymized.pieces[0].text).toBe('IBAN1');
	});

	it.each<[string, string, Span[], string]>([
		['escapes <, >, & and " around entities, keeps the apostrophe', `a<b & "c" l'x J y>z`, [span(1, 14, 15)], `a&lt;b &amp; &quot;c&quot; l'x [0] y&gt;z`],
		['escapes an entity reference again, so it shows as written', 'AT&amp;T J', [span(1, 9, 10)], 'AT&amp;amp;T [0]']
	])('%s', (_, source, spans, expected) => {
		expect(readable(highlightSource(content(source, spans), 'review'))).toBe(expected);
	});

	it.each<[string, Span[]]>([
		['no span at all', []],
		['only spans that are filtered out', [span(1, 3, 1), span(2, -2, 1)]]
	])('leaves the source as written with %s', (_, spans) => {
		const source = 'a<b & <i>c</i> &amp;';
		expect(highlightSource(content(source, spans), 'review')).toMatchObject({ text: source, pieces: [] });
	});

	it('chooses markers the document does not hold', () => {
		const source = 'odd \uE000 and \uE001 J';
		const { markers, text } = highlightSource(content(source, [span(1, 12, 13)]), 'review');
		expect(source.includes(markers.open) || source.includes(markers.close)).toBe(false);
		expect(text).toBe(`odd \uE000 and \uE001 ${markers.open}0${markers.close}`);
	});
});
