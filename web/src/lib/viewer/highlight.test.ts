import { describe, expect, it } from 'vitest';
import type { DocumentContent, Span } from '$lib/api';
import { highlightSource } from './highlight';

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

/** The ids of the entities drawn, in order. */
function drawn(html: string): number[] {
	return [...html.matchAll(/data-mapping-id="(\d+)"/g)].map((m) => Number(m[1]));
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
		expect(drawn(highlightSource(content('Jean Dupont est là', spans), 'review'))).toEqual(ids);
	});

	it('review mode shows the pseudonym as label and the original text of the record, not the slice', () => {
		const html = highlightSource(
			content('Bonjour M. Dupont.', [
				span(7, 11, 17, { original_text: 'DUPONT "Jean"', pseudonym: 'PERSONNE_1', entity_type: 'PERSONNE' })
			]),
			'review'
		);
		expect(html).toBe(
			'Bonjour M. <span class="pii-span pii-entity" style="--entity-color: #60a5fa" data-mapping-id="7"' +
				' data-entity-type="PERSONNE"><span class="entity-label">PERSONNE_1</span>' +
				'<span class="entity-text">DUPONT &quot;Jean&quot;</span></span>.'
		);
	});

	it('anonymized mode uses the anonymized source and offsets and shows the slice itself', () => {
		const s = span(3, 0, 0, { anonymized_start: 4, anonymized_end: 9, entity_type: 'IBAN', original_start: 0, original_end: 6 });
		const html = highlightSource(content('ORIGINAL TEXT', [s], 'Vu: IBAN1 ici'), 'anonymized');
		expect(html).toBe(
			'Vu: <span class="pii-span pii-entity" style="--entity-color: #f472b6" data-mapping-id="3"' +
				' data-entity-type="IBAN">IBAN1</span> ici'
		);
	});

	it.each<[string, string, Span[], string]>([
		['escapes <, >, & and " before an entity, keeps the apostrophe', `a<b & "c" l'x J`, [span(1, 14, 15)], `a&lt;b &amp; &quot;c&quot; l'x <span`],
		['escapes the text after the last entity', 'J a<b & c>', [span(1, 0, 1)], '</span> a&lt;b &amp; c&gt;'],
		['escapes an entity reference again, so it shows as written', 'AT&amp;T J', [span(1, 9, 10)], 'AT&amp;amp;T <span']
	])('%s', (_, source, spans, expected) => {
		expect(highlightSource(content(source, spans), 'anonymized')).toContain(expected);
	});

	it.each<[string, Span[]]>([
		['no span at all', []],
		['only spans that are filtered out', [span(1, 3, 1), span(2, -2, 1)]]
	])('leaves the source as written with %s', (_, spans) => {
		const source = 'a<b & <i>c</i> &amp;';
		expect(highlightSource(content(source, spans), 'review')).toBe(source);
	});

	it('turns line feeds inside an entity into line breaks, in both modes', () => {
		const c = content('12 rue\nde la Paix', [span(1, 0, 17, { original_text: '12 rue\nde la Paix', pseudonym: 'A\nB' })]);
		expect(highlightSource(c, 'review')).toContain('A<br>B</span><span class="entity-text">12 rue<br>de la Paix');
		expect(highlightSource(c, 'anonymized')).toContain('>12 rue<br>de la Paix</span>');
	});
});
