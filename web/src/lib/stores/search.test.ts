import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { ApiError, type SearchAnswer, type SearchResult, type ViewMode } from '$lib/api';
import { createSearchStore, SEARCH_DEBOUNCE_MS } from './search';

function result(document_id: string, matches: number): SearchResult {
	const list = Array.from({ length: matches }, (_, i) => ({
		line_number: i + 1,
		snippet: `line ${i}`,
		match_offset_in_snippet: 0,
		match_length: 4
	}));
	return { document_id, filename: `${document_id}.md`, match_count: matches, matches: list };
}

/** A backend whose answers the test releases one by one. */
function fakeApi() {
	const calls: { query: string; viewMode: ViewMode; answer: (a: SearchAnswer | Error) => void }[] = [];
	const api = {
		searchSession: (_session: string | number, query: string, viewMode: ViewMode) =>
			new Promise<SearchAnswer>((resolve, reject) =>
				calls.push({ query, viewMode, answer: (a) => (a instanceof Error ? reject(a) : resolve(a)) })
			)
	};
	return { api, calls };
}

const answer = (...results: SearchResult[]): SearchAnswer => ({
	results,
	total_matches: results.reduce((n, r) => n + r.match_count, 0)
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('search store', () => {
	it('quick typing sends one search, 200 ms after the last keystroke, with the text as typed', () => {
		const { api, calls } = fakeApi();
		const store = createSearchStore(api);
		for (const text of ['D', 'Du', 'Dup', 'Dupont ']) {
			store.setQuery(text, 1, 'anonymized');
			vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS - 1);
		}
		expect(calls).toHaveLength(0);
		vi.advanceTimersByTime(1);
		expect(calls.map((c) => [c.query, c.viewMode])).toEqual([['Dupont ', 'anonymized']]);
		expect(get(store).loading).toBe(true);
	});

	it('an older answer arriving after a newer request was sent is dropped; loading ends with the newest', async () => {
		const { api, calls } = fakeApi();
		const store = createSearchStore(api);
		store.setQuery('Lyon', 1, 'review');
		vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS);
		store.setQuery('Lyons', 1, 'review');
		vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS);

		calls[0].answer(answer(result('old', 5)));
		await vi.runAllTimersAsync();
		expect(get(store)).toMatchObject({ results: [], loading: true });

		calls[1].answer(new ApiError(500, 'boom', 'API 500: boom'));
		await vi.runAllTimersAsync();
		expect(get(store)).toMatchObject({ results: [], totalMatches: 0, loading: false, error: 'ApiError: API 500: boom' });
	});

	it('a blank query empties the results at once and drops the answer still on its way', async () => {
		const { api, calls } = fakeApi();
		const store = createSearchStore(api);
		store.setQuery('Lyon', 1, 'review');
		vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS);
		store.setQuery('  ', 1, 'review');
		calls[0].answer(answer(result('a', 2)));
		await vi.runAllTimersAsync();
		expect(calls).toHaveLength(1);
		expect(get(store)).toMatchObject({ results: [], totalMatches: 0, loading: false, error: null });
	});

	it('next and previous wrap around every match of every document; selectAt picks an existing pair', async () => {
		const { api, calls } = fakeApi();
		const store = createSearchStore(api);
		store.selectNext();
		expect(get(store).selectedFlatIdx).toBe(0);

		store.setQuery('x', 1, 'review');
		vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS);
		calls[0].answer(answer(result('a', 2), result('b', 1)));
		await vi.runAllTimersAsync();
		expect(get(store.flatMatches)).toEqual([
			{ docIndex: 0, matchIndex: 0 },
			{ docIndex: 0, matchIndex: 1 },
			{ docIndex: 1, matchIndex: 0 }
		]);

		store.selectPrev();
		expect(get(store.selected)).toEqual({ docIndex: 1, matchIndex: 0 });
		store.selectNext();
		expect(get(store.selected)).toEqual({ docIndex: 0, matchIndex: 0 });
		store.selectAt(0, 1);
		expect(get(store).selectedFlatIdx).toBe(1);
		store.selectAt(1, 5);
		expect(get(store).selectedFlatIdx).toBe(1);
	});

	it('close keeps the query and stops a pending search; clear forgets everything', async () => {
		const { api, calls } = fakeApi();
		const store = createSearchStore(api);
		store.openModal();
		store.setQuery('Lyon', 1, 'review');
		store.close();
		vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS * 2);
		expect(calls).toHaveLength(0);
		expect(get(store)).toMatchObject({ open: false, query: 'Lyon' });

		store.setQuery('Lyon', 1, 'review');
		vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS);
		store.clear();
		calls[0].answer(answer(result('a', 2)));
		await vi.runAllTimersAsync();
		expect(get(store)).toMatchObject({ query: '', results: [], loading: false });
	});
});
