/**
 * The document viewer's state: the view mode, the loaded content, the in-document search, and
 * the entity under the pointer and the one whose popup is open. Its only backend call is the
 * content; the steps that also touch other stores (undo, reload after a change) live in
 * `$lib/workspace/actions`.
 */
import { get, writable } from 'svelte/store';
import { api, type DocumentContent, type Span, type ViewMode } from '$lib/api';

export interface ViewerState {
	viewMode: ViewMode;
	content: DocumentContent | null;
	contentDocId: string | null;
	/** True while content loads for the first time. */
	loading: boolean;
	/** Text of the last load failure. */
	error: string | null;
	searchQuery: string;
	/** Index of the current search match, from 0. */
	searchMatchIndex: number;
	/** Matches of the query in the rendered document; the viewer reports it. */
	searchMatchCount: number;
	hoveredSpanId: number | null;
	hoverX: number | null;
	hoverY: number | null;
	selectedSpanId: number | null;
	/** Anchor of the entity popup. */
	selectedSpanX: number;
	selectedSpanY: number;
}

const initial: ViewerState = {
	viewMode: 'review',
	content: null,
	contentDocId: null,
	loading: false,
	error: null,
	searchQuery: '',
	searchMatchIndex: 0,
	searchMatchCount: 0,
	hoveredSpanId: null,
	hoverX: null,
	hoverY: null,
	selectedSpanId: null,
	selectedSpanX: 0,
	selectedSpanY: 0
};

const noPointer = { hoveredSpanId: null, hoverX: null, hoverY: null, selectedSpanId: null, selectedSpanX: 0, selectedSpanY: 0 };

const state = writable<ViewerState>({ ...initial });

/** Bumped by every load and by `clear`, so that an answer for an abandoned load is dropped. */
let generation = 0;

/**
 * The span of the content with that id; else the first picture region of that entity, as a span
 * with all offsets 0 (a picture has no place in the text); else null.
 */
export function findSpanIn(content: DocumentContent | null, id: number): Span | null {
	if (!content) return null;
	const span = content.spans.find((s) => s.id === id);
	if (span) return span;
	for (const image of content.images ?? []) {
		const region = image.pii_spans.find((r) => r.mapping_id === id);
		if (region) {
			return {
				id,
				entity_type: region.entity_type,
				original_text: region.original_text,
				pseudonym: region.pseudonym,
				original_start: 0,
				original_end: 0,
				anonymized_start: 0,
				anonymized_end: 0
			};
		}
	}
	return null;
}

export const viewerStore = {
	subscribe: state.subscribe,

	get value(): ViewerState {
		return get(state);
	},

	/**
	 * Loads a document's content; nothing happens when it is the one already held. The hovered
	 * and selected entity go, and a failure drops the content.
	 */
	async loadContent(documentId: string): Promise<void> {
		const current = get(state);
		if (current.contentDocId === documentId && current.content !== null) return;
		const mine = ++generation;
		state.update((s) => ({ ...s, ...noPointer, loading: true, error: null }));
		try {
			const content = await api.getDocumentContent(documentId);
			if (mine !== generation) return;
			state.update((s) => ({ ...s, content, contentDocId: documentId, loading: false }));
		} catch (error) {
			if (mine !== generation) return;
			state.update((s) => ({ ...s, content: null, contentDocId: null, error: String(error), loading: false }));
		}
	},

	/**
	 * Fetches the content again without the loading state (the old content stays on screen
	 * meanwhile). A failure sets `error` and keeps the old content. True on success.
	 */
	async refresh(documentId: string): Promise<boolean> {
		const mine = ++generation;
		try {
			const content = await api.getDocumentContent(documentId);
			// A refresh overtakes a first load still in flight, so it also ends the loading state.
			if (mine === generation) {
				state.update((s) => ({ ...s, content, contentDocId: documentId, error: null, loading: false }));
			}
			return true;
		} catch (error) {
			if (mine === generation) state.update((s) => ({ ...s, error: String(error), loading: false }));
			return false;
		}
	},

	setViewMode(mode: ViewMode): void {
		state.update((s) => ({ ...s, viewMode: mode }));
	},

	/** Review ⇄ anonymized (the Tab shortcut). */
	cycleViewMode(): void {
		state.update((s) => ({ ...s, viewMode: s.viewMode === 'review' ? 'anonymized' : 'review' }));
	},

	/** The entity under the pointer (null: none) and the pointer's position. */
	hoverSpan(id: number | null, x?: number, y?: number): void {
		state.update((s) => ({ ...s, hoveredSpanId: id, hoverX: x ?? null, hoverY: y ?? null }));
	},

	/** Opens the popup of an entity anchored at (x, y); id null closes it. */
	selectSpan(id: number | null, x?: number, y?: number): void {
		state.update((s) => ({ ...s, selectedSpanId: id, selectedSpanX: x ?? 0, selectedSpanY: y ?? 0 }));
	},

	/** The span with that id in the loaded content (see `findSpanIn`). */
	findSpan(id: number): Span | null {
		return findSpanIn(get(state).content, id);
	},

	/** Drops the content, the pointer's entities and the search; the view mode stays. */
	clear(): void {
		generation++;
		state.update((s) => ({ ...initial, viewMode: s.viewMode }));
	},

	setSearchQuery(query: string): void {
		state.update((s) => ({ ...s, searchQuery: query, searchMatchIndex: 0 }));
	},

	/** The viewer reports the current match and how many its rendered document holds. */
	setSearchMatch(index: number, count: number): void {
		state.update((s) => ({ ...s, searchMatchIndex: count === 0 ? 0 : index, searchMatchCount: count }));
	},

	/** Next match, wrapping to the first; nothing without matches. */
	nextMatch(): void {
		state.update((s) =>
			s.searchMatchCount === 0 ? s : { ...s, searchMatchIndex: (s.searchMatchIndex + 1) % s.searchMatchCount }
		);
	},

	/** Previous match, wrapping to the last; nothing without matches. */
	previousMatch(): void {
		state.update((s) =>
			s.searchMatchCount === 0
				? s
				: { ...s, searchMatchIndex: (s.searchMatchIndex - 1 + s.searchMatchCount) % s.searchMatchCount }
		);
	}
};
