/**
 * The session search palette: a query over every document of the active session. The backend is
 * asked 200 ms after the last keystroke, and only the newest request may change the results.
 */
import { derived, writable } from 'svelte/store';
import { api as defaultApi, type ApiClient, type SearchResult, type SessionId, type ViewMode } from '$lib/api';

export const SEARCH_DEBOUNCE_MS = 200;

export interface SearchState {
	open: boolean;
	query: string;
	results: SearchResult[];
	totalMatches: number;
	loading: boolean;
	error: string | null;
	/** Position of the selected match in `flatMatches`. */
	selectedFlatIdx: number;
}

/** One match: its result document and its index among that document's matches. */
export interface MatchRef {
	docIndex: number;
	matchIndex: number;
}

const initial: SearchState = {
	open: false,
	query: '',
	results: [],
	totalMatches: 0,
	loading: false,
	error: null,
	selectedFlatIdx: 0
};

/** Every match of the results, in result order. */
export function flattenMatches(results: SearchResult[]): MatchRef[] {
	return results.flatMap((result, docIndex) => result.matches.map((_, matchIndex) => ({ docIndex, matchIndex })));
}

export function createSearchStore(api: Pick<ApiClient, 'searchSession'> = defaultApi) {
	const state = writable<SearchState>({ ...initial });
	let timer: ReturnType<typeof setTimeout> | null = null;
	let request = 0;

	function stopTimer(): void {
		if (timer !== null) clearTimeout(timer);
		timer = null;
	}

	async function search(query: string, sessionId: SessionId, viewMode: ViewMode): Promise<void> {
		const mine = ++request;
		state.update((s) => ({ ...s, loading: true, error: null }));
		try {
			const answer = await api.searchSession(sessionId, query, viewMode);
			if (mine !== request) return;
			state.update((s) => ({ ...s, results: answer.results, totalMatches: answer.total_matches, loading: false }));
		} catch (error) {
			if (mine !== request) return;
			state.update((s) => ({ ...s, results: [], totalMatches: 0, error: String(error), loading: false }));
		}
	}

	/** Moves the selection by `step` through all matches, wrapping around. */
	function step(by: 1 | -1): void {
		state.update((s) => {
			const count = flattenMatches(s.results).length;
			if (count === 0) return s;
			return { ...s, selectedFlatIdx: (s.selectedFlatIdx + by + count) % count };
		});
	}

	const flatMatches = derived(state, (s) => flattenMatches(s.results));

	return {
		subscribe: state.subscribe,
		flatMatches,
		/** The selected match, or null without matches. */
		selected: derived([state, flatMatches], ([s, flat]) => flat[s.selectedFlatIdx] ?? null),

		openModal(): void {
			state.update((s) => ({ ...s, open: true }));
		},

		/** Closes the palette; the query and the results stay for the next opening. */
		close(): void {
			stopTimer();
			state.update((s) => ({ ...s, open: false }));
		},

		/** Forgets everything (the active session changed), including a request in flight. */
		clear(): void {
			stopTimer();
			request++;
			state.set({ ...initial });
		},

		setQuery(query: string, sessionId: SessionId, viewMode: ViewMode): void {
			stopTimer();
			state.update((s) => ({ ...s, query, selectedFlatIdx: 0 }));
			if (query.trim() === '') {
				// An answer still on its way belongs to a query that is gone.
				request++;
				state.update((s) => ({ ...s, results: [], totalMatches: 0, loading: false, error: null }));
				return;
			}
			timer = setTimeout(() => {
				timer = null;
				void search(query, sessionId, viewMode);
			}, SEARCH_DEBOUNCE_MS);
		},

		selectNext: () => step(1),
		selectPrev: () => step(-1),

		/** Selects a match of a result document when it exists. */
		selectAt(docIndex: number, matchIndex: number): void {
			state.update((s) => {
				const index = flattenMatches(s.results).findIndex((m) => m.docIndex === docIndex && m.matchIndex === matchIndex);
				return index < 0 ? s : { ...s, selectedFlatIdx: index };
			});
		}
	};
}

export type SearchStore = ReturnType<typeof createSearchStore>;

export const searchStore = createSearchStore();
