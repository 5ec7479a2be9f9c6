import { describe, expect, it } from 'vitest';
import { markSearchMatches } from './searchMarks';

const REVIEW_ENTITY =
	'<p data-block-id="b0">Vu <span class="pii-span pii-entity" data-mapping-id="1" data-entity-type="PERSONNE">' +
	'<span class="entity-label">PERSONNE_1</span><span class="entity-text">Jean</span></span> à Paris.</p>';

/** The texts of the marks, in order, and their indices. */
function marks(html: string): [string, string][] {
	return [...html.matchAll(/<mark class="search-match" data-search-idx="(\d+)">([^<]*)<\/mark>/g)].map((m) => [m[1], m[2]]);
}

function withoutMarks(html: string): string {
	return html.replace(/<mark class="search-match" data-search-idx="\d+">([^<]*)<\/mark>/g, '$1');
}

describe('markSearchMatches', () => {
	it.each<[string, string, string, string[]]>([
		['a dot matches only dots', '<p>a.b axb. c</p>', '.', ['.', '.']],
		['other special characters are literal', '<p>(a+b)* = a+b</p>', 'a+b', ['a+b', 'a+b']],
		['without regard to case', '<p>Paris PARIS paris</p>', 'paRis', ['Paris', 'PARIS', 'paris']],
		['the query is trimmed', '<p>Paris</p>', '  paris ', ['Paris']],
		['inside the pseudonym labels of review mode', REVIEW_ENTITY, 'personne', ['PERSONNE']],
		['an escaped ampersand is the character, not its reference', '<p>AT&amp;T &lt;b&gt;</p>', '&', ['&amp;']],
		['"<" written as a reference is found', '<p>a &lt;b&gt;</p>', '<b', ['&lt;b']],
		['no match inside a reference', '<p>AT&amp;T</p>', 'amp', []]
	])('%s', (_, html, query, texts) => {
		const result = markSearchMatches(html, query);
		expect(marks(result.html).map(([, text]) => text)).toEqual(texts);
		expect(result.count).toBe(texts.length);
	});

	it('numbers the matches from 0 in document order across elements', () => {
		const { html } = markSearchMatches('<p>ana</p><ul><li>banana</li></ul>', 'an');
		expect(marks(html).map(([idx]) => idx)).toEqual(['0', '1', '2']);
	});

	it('leaves tags, attribute values and style text untouched', () => {
		const html =
			'<style>.pii-span { color: red }</style><p class="pii-span" title="a > pii">pii</p>' +
			'<!-- pii --><img alt="pii" src="/pii">';
		const result = markSearchMatches(html, 'pii');
		expect(result.count).toBe(1);
		expect(withoutMarks(result.html)).toBe(html);
	});

	it.each(['', '   '])('shows the HTML as it is for the empty query %j', (query) => {
		expect(markSearchMatches(REVIEW_ENTITY, query)).toEqual({ html: REVIEW_ENTITY, count: 0 });
	});

	it('escapes the text around a match again', () => {
		const { html } = markSearchMatches('<p>x &lt; y &amp; z</p>', 'y');
		expect(html).toBe('<p>x &lt; <mark class="search-match" data-search-idx="0">y</mark> &amp; z</p>');
	});
});
