// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { clearSearchMarks, markSearchMatches } from './searchMarks';

const REVIEW_ENTITY =
	'<p data-block-id="b0">Vu <span class="pii-span pii-entity" data-mapping-id="1" data-entity-type="PERSONNE">' +
	'<span class="entity-label">PERSONNE_1</span><span class="entity-text">Jean</span></span> à Paris.</p>';

function view(html: string): HTMLElement {
	const root = document.createElement('div');
	root.innerHTML = html;
	return root;
}

/** The texts of the marks in document order, after checking that they are numbered from 0. */
function markTexts(root: HTMLElement): string[] {
	const marks = [...root.querySelectorAll('mark.search-match')];
	expect(marks.map((m) => m.getAttribute('data-search-idx'))).toEqual(marks.map((_, i) => String(i)));
	return marks.map((m) => m.textContent ?? '');
}

describe('markSearchMatches', () => {
	it.each<[string, string, string, string[]]>([
		['a dot matches only dots', '<p>a.b axb. c</p>', '.', ['.', '.']],
		['other special characters are literal', '<p>(a+b)* = a+b [x]</p>', 'a+b', ['a+b', 'a+b']],
		['without regard to case', '<p>Paris PARIS paris</p>', 'paRis', ['Paris', 'PARIS', 'paris']],
		['the query is trimmed', '<p>Paris</p>', '  paris ', ['Paris']],
		['inside the pseudonym labels of review mode', REVIEW_ENTITY, 'personne', ['PERSONNE']],
		['across elements, in document order', '<p>ana</p><ul><li>banana</li></ul>', 'an', ['an', 'an', 'an']],
		['"<" and "&" as the characters they are', '<p>AT&amp;T &lt;b&gt;</p>', '&', ['&']],
		['no match in character references', '<p>AT&amp;T &lt;b&gt;</p>', 'amp', []],
		['not in tags, attribute values, style text or the restore button', '<style>p.x{}</style><p class="x" title="x">y</p><button class="unflip-btn">x</button>', 'x', []]
	])('%s', (_, html, query, texts) => {
		const root = view(html);
		expect(markSearchMatches(root, query)).toBe(texts.length);
		expect(markTexts(root)).toEqual(texts);
	});

	it('leaves the elements and the text around the marks as they were', () => {
		const root = view(REVIEW_ENTITY);
		markSearchMatches(root, 'a');
		expect(root.querySelector('.pii-entity')?.getAttribute('data-mapping-id')).toBe('1');
		expect(root.querySelector('.entity-text')?.textContent).toBe('Jean');
		expect(root.textContent).toBe(view(REVIEW_ENTITY).textContent);
	});

	it.each(['', '   '])('marks nothing for the empty query %j', (query) => {
		const root = view(REVIEW_ENTITY);
		expect(markSearchMatches(root, query)).toBe(0);
		expect(root.innerHTML).toBe(REVIEW_ENTITY);
	});

	it('takes its marks away again, leaving the same nodes as before', () => {
		const root = view(REVIEW_ENTITY);
		markSearchMatches(root, 'a');
		clearSearchMarks(root);
		expect(root.innerHTML).toBe(REVIEW_ENTITY);
		expect(root.querySelector('p')!.childNodes).toHaveLength(3);
	});
});
