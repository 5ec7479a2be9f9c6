// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { DocumentContent, DocumentImage, Span } from '$lib/api';
import { renderDocument, startRender } from './pipeline';
import type { PictureUrl } from './pictures';

const pictureUrl: PictureUrl = (id, mode, version) => `/api/documents/d1/images/${id}?mode=${mode}&v=${version}`;

function entity(id: number, start: number, end: number, original_text: string): Span {
	return {
		id,
		entity_type: 'PERSONNE',
		original_text,
		pseudonym: `PERSONNE_${id}`,
		original_start: start,
		original_end: end,
		anonymized_start: start,
		anonymized_end: end
	};
}

function picture(id: string, extra: Partial<DocumentImage> = {}): DocumentImage {
	return { id, width: 800, height: 600, version: 3, is_page_flip: false, pii_spans: [], ...extra };
}

function render(md: string, spans: Span[] = [], images?: DocumentImage[], url: PictureUrl | null = pictureUrl) {
	const content: DocumentContent = { original_md: md, anonymized_md: md, spans, images };
	const root = document.createElement('div');
	root.append(renderDocument(content, 'review', url));
	return root;
}

describe('renderDocument', () => {
	it('shows "<" and "&" as text in a document with an entity', () => {
		const root = render('Jean: a <b>x</b> & AT&amp;T', [entity(1, 0, 4, 'Jean')]);
		expect(root.querySelector('b')).toBeNull();
		expect(root.textContent?.trim()).toBe('PERSONNE_1Jean: a <b>x</b> & AT&amp;T');
	});

	it('gives a document without entities to the Markdown renderer as written', () => {
		const root = render('a <b>bold</b> &amp; *em*');
		expect(root.querySelector('b')?.textContent).toBe('bold');
		expect(root.querySelector('em')?.textContent).toBe('em');
		expect(root.textContent?.trim()).toBe('a bold & em');
	});

	it('renders GitHub-flavoured Markdown without turning single line feeds into breaks', () => {
		const root = render('| a | b |\n|---|---|\n| 1 | 2 |\n\nline one\nline two ~~gone~~');
		expect(root.querySelectorAll('td')).toHaveLength(2);
		expect(root.querySelector('del')?.textContent).toBe('gone');
		expect(root.querySelector('br')).toBeNull();
	});

	it('draws each entity with its colour, ids, pseudonym label and the original text of its record', () => {
		const root = render('Bonjour Jean.', [{ ...entity(42, 8, 12, 'JEAN "le grand"'), entity_type: 'IBAN' }]);
		const el = root.querySelector<HTMLElement>('p > span.pii-span.pii-entity')!;
		expect(el.outerHTML).toBe(
			'<span class="pii-span pii-entity" style="--entity-color: #f472b6" data-mapping-id="42" data-entity-type="IBAN">' +
				'<span class="entity-label">PERSONNE_42</span><span class="entity-text">JEAN "le grand"</span></span>'
		);
		expect(root.textContent?.trim()).toBe('Bonjour PERSONNE_42JEAN "le grand".');
	});

	it('shows the source text of the range in anonymized mode, line feeds as line breaks', () => {
		const span = { ...entity(5, 0, 0, 'x'), anonymized_start: 3, anonymized_end: 13 };
		const content: DocumentContent = { original_md: 'x', anonymized_md: 'Vu ADR\nESSE_1 ici', spans: [span] };
		const root = document.createElement('div');
		root.append(renderDocument(content, 'anonymized', null));
		expect(root.querySelector('.pii-entity')!.innerHTML).toBe('ADR<br>ESSE_1');
		expect(root.querySelector('.entity-label')).toBeNull();
	});

	it('never reads an entity as Markdown or HTML, wherever it stands', () => {
		const md = 'A **Jean** B\n\n`code Jean`\n\n| Jean | x |\n|---|---|\n| Jean | y |';
		const spans = [...md.matchAll(/Jean/g)].map((m, i) => ({ ...entity(i + 1, m.index, m.index + 4, '<b>*J*|</b>'), pseudonym: '_P_' }));
		const root = render(md, spans);
		expect(root.querySelectorAll('.pii-entity')).toHaveLength(4);
		expect(root.querySelectorAll('b, em')).toHaveLength(0);
		expect(root.querySelector('strong .entity-text')?.textContent).toBe('<b>*J*|</b>');
		expect(root.querySelector('code .pii-entity')).not.toBeNull();
		expect(root.querySelectorAll('tr')[1].querySelectorAll('td')).toHaveLength(2);
	});

	it('numbers paragraphs, headings, list items, table rows, quotes and code blocks in order', () => {
		const root = render('# T\n\npara\n\n- one\n- two\n\n> quote\n\n```\ncode\n```\n\n| h |\n|---|\n| c |');
		const numbered = [...root.querySelectorAll('[data-block-id]')].map((el) => `${el.tagName}:${el.getAttribute('data-block-id')}`);
		expect(numbered).toEqual(['H1:b0', 'P:b1', 'LI:b2', 'LI:b3', 'BLOCKQUOTE:b4', 'P:b5', 'PRE:b6', 'TR:b7', 'TR:b8']);
	});

	it.each([
		['<script>window.ran = 1</script>text', 'script'],
		['<img src="x" onerror="window.ran = 1">', '[onerror]'],
		['<iframe src="https://example.com"></iframe>', 'iframe'],
		['[go](javascript:alert(1)) <a href="JaVaScRiPt:alert(1)">x</a>', '[href]'],
		['<a href="vbscript:x">x</a> <img src="file:///etc/passwd">', '[href], [src]'],
		['<div onclick="x()" onmouseover="y()">t</div>', '[onclick], [onmouseover]'],
		['<object data="x"></object><embed src="x"><svg><script>x()</script></svg>', 'object, embed, script'],
		['<form action="javascript:x()"><button formaction="javascript:y()">b</button></form>', '[action], [formaction]'],
		// A form would send a request of the page's own origin to the service, or leave the page.
		['<form action="api/sessions" method="post"><button>Envoyer</button></form>', 'form']
	])('removes what could run: %s', (md, forbidden) => {
		expect(render(md).querySelectorAll(forbidden)).toHaveLength(0);
	});

	it.each([
		['https://example.com/a', true],
		['http://127.0.0.1:8741/api/x', true],
		['/api/documents/1', true],
		['?q=1', true],
		['#part', true],
		['API/documents', true],
		['mailto:a@b.c', false],
		['docs/other.md', false]
	])('keeps the link address %s: %s', (href, kept) => {
		expect(render(`<a href="${href}">x</a>`).querySelector('a')!.hasAttribute('href')).toBe(kept);
	});

	it('frames a known picture with the picture address of the mode and its size', () => {
		const root = render('![scan](brisel-image://img-1)', [], [picture('img-1')]);
		const frame = root.querySelector<HTMLElement>('div.pii-image-frame')!;
		expect(frame.dataset).toMatchObject({ imageId: 'img-1', originalWidth: '800', originalHeight: '600' });
		expect(frame.getAttribute('style')).toBe('position:relative;display:inline-block;max-width:100%');
		const img = frame.querySelector('img')!;
		expect(img.getAttribute('src')).toBe('/api/documents/d1/images/img-1?mode=review&v=3');
		expect([img.alt, img.getAttribute('width'), img.getAttribute('height'), img.dataset.imageId]).toEqual([
			'embedded image',
			'800',
			'600',
			'img-1'
		]);
	});

	it.each<[string, DocumentImage[] | undefined, PictureUrl | null]>([
		['a picture with an unknown id', [picture('img-1')], pictureUrl],
		['a document without pictures', undefined, pictureUrl],
		['a document with an empty picture list', [], pictureUrl],
		['no document id known', [picture('img-2')], null]
	])('shows no image for %s', (_, images, url) => {
		const root = render('before ![x](brisel-image://img-2) after', [], images, url);
		expect(root.querySelector('img')).toBeNull();
		expect(root.textContent?.trim()).toBe('before  after');
	});
});

describe('startRender', () => {
	/** The document put together from runs of `size` characters, and how many runs it took. */
	function inRuns(content: DocumentContent, size: number) {
		const render = startRender(content, 'review', pictureUrl);
		const root = document.createElement('div');
		let runs = 0;
		for (let nodes = render.next(size); nodes !== null; nodes = render.next(size)) {
			root.append(nodes);
			runs++;
		}
		expect(render.done).toBe(true);
		return { html: root.innerHTML, runs };
	}

	function whole(content: DocumentContent) {
		const root = document.createElement('div');
		root.append(renderDocument(content, 'review', pictureUrl));
		return root.innerHTML;
	}

	const mixed = [
		'# Dossier Jean',
		'Jean writes [to the court][court] on *Monday*.',
		'1. first Jean\n\n2. second, a loose list\n\n   still item two',
		'```\ncode with Jean\n\nand a blank line\n```',
		'| who | where |\n|---|---|\n| Jean | Paris |',
		'> quoted Jean\n>\n> two paragraphs',
		'![scan](brisel-image://img-1)',
		'[court]: https://example.com/court'
	].join('\n\n');
	const jeans = [...mixed.matchAll(/Jean/g)].map((m, i) => entity(i + 1, m.index, m.index + 4, 'Jean'));

	it.each<[string, DocumentContent, number]>([
		['blocks of every kind, entities in each, a reference defined at the end', { original_md: mixed, anonymized_md: mixed, spans: jeans, images: [picture('img-1')] }, 1],
		['the same in runs of a few blocks', { original_md: mixed, anonymized_md: mixed, spans: jeans, images: [picture('img-1')] }, 60],
		['plain Markdown without entities', { original_md: mixed, anonymized_md: mixed, spans: [] }, 1]
	])('gives the nodes of a single pass when put together: %s', (_, content, size) => {
		const { html, runs } = inRuns(content, size);
		expect(html).toBe(whole(content));
		expect(runs).toBeGreaterThan(1);
	});

	it('renders raw HTML in one run, since an element may open in one block and close in another', () => {
		const md = '<div class="note">\n\nfirst\n\n</div>\n\nafter';
		const content: DocumentContent = { original_md: md, anonymized_md: md, spans: [] };
		const { html, runs } = inRuns(content, 1);
		expect(runs).toBe(1);
		expect(html).toBe(whole(content));
		expect(html).toMatch(/<div class="note">\s*<p data-block-id="b0">first<\/p>\s*<\/div>/);
	});

	it('answers null at once for an empty document', () => {
		const render = startRender({ original_md: '', anonymized_md: '', spans: [] }, 'review', null);
		expect(render.next(Infinity)).toBeNull();
		expect(render.done).toBe(true);
	});
});
