import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import type { DocumentContent } from '$lib/api';

const content = (marker: string): DocumentContent => ({
	original_md: `Jean ${marker}`,
	anonymized_md: `PERSONNE_1 ${marker}`,
	spans: [
		{
			id: 1,
			entity_type: 'PERSONNE',
			original_text: 'Jean',
			pseudonym: 'PERSONNE_1',
			original_start: 0,
			original_end: 4,
			anonymized_start: 0,
			anonymized_end: 10
		}
	],
	images: [
		{
			id: 'img-1',
			width: 100,
			height: 50,
			version: 1,
			is_page_flip: false,
			pii_spans: [
				{ mapping_id: 1, entity_type: 'PERSONNE', original_text: 'Jean (scan)', pseudonym: 'PERSONNE_1', rects: [] },
				{ mapping_id: 9, entity_type: 'LIEU', original_text: 'Lyon', pseudonym: 'LIEU_1', rects: [] }
			]
		},
		{
			id: 'img-2',
			width: 100,
			height: 50,
			version: 1,
			is_page_flip: false,
			pii_spans: [{ mapping_id: 9, entity_type: 'LIEU', original_text: 'Lyon (second)', pseudonym: 'LIEU_1', rects: [] }]
		}
	]
});

/** Content requests by document id: an answer, a failure, or a held answer. */
let answers: Map<string, () => Promise<Response>>;
let requests: string[];

function ok(body: unknown): () => Promise<Response> {
	return async () => new Response(JSON.stringify(body), { status: 200, headers: { 'Content-Type': 'application/json' } });
}

beforeEach(() => {
	answers = new Map();
	requests = [];
	vi.stubGlobal('fetch', async (input: string) => {
		const id = /\/api\/documents\/([^/]+)\/content$/.exec(new URL(input).pathname)?.[1] ?? '';
		requests.push(id);
		const answer = answers.get(id);
		if (!answer) throw new TypeError('Failed to fetch');
		return answer();
	});
});
afterEach(() => vi.unstubAllGlobals());

async function freshViewer() {
	vi.resetModules();
	return (await import('./viewer')).viewerStore;
}

describe('loading content', () => {
	it('loads once per document, dropping the hovered and selected entity', async () => {
		const viewer = await freshViewer();
		answers.set('a', ok(content('a')));
		await viewer.loadContent('a');
		viewer.hoverSpan(1, 3, 4);
		viewer.selectSpan(1, 5, 6);
		await viewer.loadContent('a');
		expect(requests).toEqual(['a']);
		expect(get(viewer)).toMatchObject({ hoveredSpanId: 1, selectedSpanId: 1 });

		answers.set('b', ok(content('b')));
		await viewer.loadContent('b');
		expect(get(viewer)).toMatchObject({
			contentDocId: 'b',
			content: content('b'),
			loading: false,
			error: null,
			hoveredSpanId: null,
			hoverX: null,
			selectedSpanId: null,
			selectedSpanX: 0
		});
	});

	it('a failed load shows its error and holds no content', async () => {
		const viewer = await freshViewer();
		answers.set('a', ok(content('a')));
		await viewer.loadContent('a');
		answers.set('b', async () => new Response('{"detail":"Document not found"}', { status: 404 }));
		await viewer.loadContent('b');
		expect(get(viewer)).toMatchObject({
			content: null,
			contentDocId: null,
			loading: false,
			error: 'ApiError: API 404: {"detail":"Document not found"}'
		});
	});

	it('drops the answer of a load that `clear` abandoned', async () => {
		const viewer = await freshViewer();
		let release: () => void = () => {};
		const held = new Promise<void>((resolve) => (release = resolve));
		answers.set('a', async () => {
			await held;
			return ok(content('a'))();
		});
		const load = viewer.loadContent('a');
		expect(get(viewer).loading).toBe(true);
		viewer.clear();
		release();
		await load;
		expect(get(viewer).content).toBeNull();
	});
});

describe('refreshing content', () => {
	it('replaces the content without the loading state and clears an earlier error', async () => {
		const viewer = await freshViewer();
		answers.set('a', ok(content('a')));
		await viewer.loadContent('a');
		answers.set('a', ok(content('changed')));
		const refreshing = viewer.refresh('a');
		expect(get(viewer).loading).toBe(false);
		expect(await refreshing).toBe(true);
		expect(get(viewer).content?.original_md).toBe('Jean changed');
	});

	it('a failed refresh keeps the old content, sets the error and yields false; loading it again is skipped', async () => {
		const viewer = await freshViewer();
		answers.set('a', ok(content('a')));
		await viewer.loadContent('a');
		answers.delete('a');
		expect(await viewer.refresh('a')).toBe(false);
		expect(get(viewer)).toMatchObject({ content: content('a'), contentDocId: 'a', error: expect.stringContaining('NetworkError') });
		await viewer.loadContent('a');
		expect(requests).toEqual(['a', 'a']);
		answers.set('a', ok(content('a')));
		expect(await viewer.refresh('a')).toBe(true);
		expect(get(viewer).error).toBeNull();
	});
});

describe('finding a span', () => {
	it.each([
		['a text span', 1, content('a').spans[0]],
		[
			'an entity only in pictures: its first picture region, offsets 0',
			9,
			{
				id: 9,
				entity_type: 'LIEU',
				original_text: 'Lyon',
				pseudonym: 'LIEU_1',
				original_start: 0,
				original_end: 0,
				anonymized_start: 0,
				anonymized_end: 0
			}
		],
		['an unknown id', 42, null]
	])('%s', async (_case, id, span) => {
		const viewer = await freshViewer();
		expect(viewer.findSpan(1)).toBeNull();
		answers.set('a', ok(content('a')));
		await viewer.loadContent('a');
		expect(viewer.findSpan(id)).toEqual(span);
	});
});

describe('view, pointer and search state', () => {
	it('clear drops content, entities and search but keeps the view mode', async () => {
		const viewer = await freshViewer();
		const start = get(viewer);
		answers.set('a', ok(content('a')));
		await viewer.loadContent('a');
		viewer.cycleViewMode();
		viewer.hoverSpan(1, 2, 3);
		viewer.selectSpan(1, 4, 5);
		viewer.setSearchQuery('jean');
		viewer.setSearchMatch(2, 5);
		viewer.clear();
		expect(get(viewer)).toEqual({ ...start, viewMode: 'anonymized' });
		expect(start.viewMode).toBe('review');
		viewer.cycleViewMode();
		expect(get(viewer).viewMode).toBe('review');
	});

	it('positions default to null for the hover and 0 for the popup', async () => {
		const viewer = await freshViewer();
		viewer.hoverSpan(3);
		viewer.selectSpan(3);
		expect(get(viewer)).toMatchObject({ hoveredSpanId: 3, hoverX: null, hoverY: null, selectedSpanId: 3, selectedSpanX: 0, selectedSpanY: 0 });
	});

	it('a new query starts at the first match; next and previous wrap, and do nothing without matches', async () => {
		const viewer = await freshViewer();
		viewer.nextMatch();
		expect(get(viewer).searchMatchIndex).toBe(0);
		viewer.setSearchMatch(0, 3);
		viewer.previousMatch();
		expect(get(viewer).searchMatchIndex).toBe(2);
		viewer.nextMatch();
		expect(get(viewer).searchMatchIndex).toBe(0);
		viewer.setSearchMatch(1, 3);
		viewer.setSearchQuery('other');
		expect(get(viewer).searchMatchIndex).toBe(0);
	});
});

describe('selection store', () => {
	it('setting a selection shows the menu; clearing empties the text and hides it', async () => {
		vi.resetModules();
		const { selectionStore } = await import('./selection');
		selectionStore.set({ text: 'Jean Dupont', start: 0, end: 11, menuX: 40, menuY: 60 });
		expect(get(selectionStore)).toEqual({ text: 'Jean Dupont', start: 0, end: 11, menuX: 40, menuY: 60, menuVisible: true });
		selectionStore.clear();
		expect(get(selectionStore)).toMatchObject({ text: '', start: 0, end: 0, menuVisible: false });
	});
});
