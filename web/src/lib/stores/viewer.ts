/**
 * The document viewer's store. The viewer screen itself comes later; this holds what the
 * workspace, the frame's shortcuts and the connection reconciliation already need: the view
 * mode, the loaded content, the in-document search box and the undo.
 */
import { get, writable } from 'svelte/store';
import { api, NetworkError, type DocumentContent, type ViewMode } from '$lib/api';
import { t } from '$lib/i18n';
import { connectionStore } from './connection';
import { documentStore } from './documents';
import { driftLockStore, driftRefusalFromError } from './driftLock';
import { driftNotice } from './driftNotice';
import { sessionStore } from './sessions';

export interface ViewerState {
	viewMode: ViewMode;
	searchQuery: string;
	content: DocumentContent | null;
	contentDocId: string | null;
	loading: boolean;
	error: string | null;
	/** Index of the current search match, from 0. */
	searchMatchIndex: number;
	/** Matches of the query in the rendered document; the viewer screen reports it. */
	searchMatchCount: number;
	selectedSpanId: number | null;
}

const initial: ViewerState = {
	viewMode: 'review',
	searchQuery: '',
	content: null,
	contentDocId: null,
	loading: false,
	error: null,
	searchMatchIndex: 0,
	searchMatchCount: 0,
	selectedSpanId: null
};

const state = writable<ViewerState>({ ...initial });

/** Bumped by every load and by `clear`, so that an answer for an abandoned load is dropped. */
let generation = 0;

function textOf(error: unknown): string {
	return String(error);
}

export const viewerStore = {
	subscribe: state.subscribe,

	get value(): ViewerState {
		return get(state);
	},

	setViewMode(mode: ViewMode): void {
		state.update((s) => ({ ...s, viewMode: mode }));
	},

	/** Review ⇄ anonymized (the Tab shortcut). */
	toggleViewMode(): void {
		state.update((s) => ({ ...s, viewMode: s.viewMode === 'review' ? 'anonymized' : 'review' }));
	},

	/** Loads a document's content; nothing happens when it is the one already held. */
	async load(documentId: string): Promise<void> {
		const current = get(state);
		if (current.contentDocId === documentId && current.content !== null) return;
		const mine = ++generation;
		state.update((s) => ({ ...s, loading: true, error: null, selectedSpanId: null }));
		try {
			const content = await api.getDocumentContent(documentId);
			if (mine !== generation) return;
			state.update((s) => ({ ...s, content, contentDocId: documentId, loading: false }));
		} catch (error) {
			if (mine !== generation) return;
			state.update((s) => ({ ...s, content: null, contentDocId: null, error: textOf(error), loading: false }));
		}
	},

	/**
	 * Fetches the content again without the loading state (the old content stays on screen
	 * meanwhile). Without an id, reloads the document whose content is held. True on success.
	 */
	async reload(documentId?: string): Promise<boolean> {
		const id = documentId ?? get(state).contentDocId;
		if (id === null) return false;
		const mine = ++generation;
		try {
			const content = await api.getDocumentContent(id);
			// A reload overtakes a first load still in flight, so it also ends the loading state.
			if (mine === generation) state.update((s) => ({ ...s, content, contentDocId: id, error: null, loading: false }));
			return true;
		} catch (error) {
			if (mine === generation) state.update((s) => ({ ...s, error: textOf(error), loading: false }));
			return false;
		}
	},

	/** Drops the content, the selection and the search; the view mode stays. */
	clear(): void {
		generation++;
		state.update((s) => ({ ...initial, viewMode: s.viewMode }));
	},

	setSearchQuery(query: string): void {
		state.update((s) => ({ ...s, searchQuery: query, searchMatchIndex: 0 }));
	},

	/** The viewer reports how many matches its rendered document holds. */
	setMatchCount(count: number): void {
		state.update((s) => ({
			...s,
			searchMatchCount: count,
			searchMatchIndex: s.searchMatchIndex < count ? s.searchMatchIndex : 0
		}));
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
	},

	/** Undo the last change on the selected document (Ctrl/Cmd+Z), then show the result. */
	async undo(): Promise<void> {
		const documentId = get(documentStore).activeId;
		if (documentId === null) return;
		try {
			await api.undo(documentId);
		} catch (error) {
			if (error instanceof NetworkError) {
				void connectionStore.reconcileAfterNetworkFailure();
				return;
			}
			const refusal = driftRefusalFromError(error);
			if (refusal) {
				const sessionId = get(sessionStore).activeId;
				if (sessionId !== null) driftLockStore.record(sessionId, refusal);
				const pseudonyms = refusal.pseudonyms ?? [];
				if (refusal.kind === 'regeneration' && pseudonyms.length > 0) {
					driftNotice.show(t('drift.regenerationRefused', { pseudonyms: pseudonyms.join(', ') }));
				} else if (refusal.kind === 'undo' && pseudonyms.length > 0) {
					driftNotice.show(t('undo.refusedDrift', { pseudonym: pseudonyms[0] }));
				} else {
					driftNotice.show(t('undo.refusedDriftGeneric'));
				}
			}
			// Any other refusal leaves the document as it was; there is nothing to show.
			return;
		}
		await viewerStore.reload(documentId);
	},

	/** Forget the selected span (Escape). */
	clearSelection(): void {
		state.update((s) => ({ ...s, selectedSpanId: null }));
	}
};
