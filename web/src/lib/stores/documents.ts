/**
 * The documents of the active session, the selected one, and the watch over those still being
 * processed. The list only ever holds the active session's documents; the poller, though, keeps
 * watching documents of a session the user left. What follows a settled document or a removal
 * (the session list's counts) is the caller's: `onSettled` and the actions module.
 */
import { derived, get, writable } from 'svelte/store';
import { api, type Document, type DocumentStatus, type SessionId } from '$lib/api';
import { createStatusPoller, isUnsettled } from './statusPoller';

export interface DocumentState {
	documents: Document[];
	activeId: string | null;
	loading: boolean;
	error: string | null;
}

const state = writable<DocumentState>({ documents: [], activeId: null, loading: false, error: null });

/** The session whose documents the list holds (the last loaded), so that an upload into
 * another one stays out of it. */
let listedSession: SessionId | null = null;

/** Called when a watched document settles; the actions module refreshes the session counts. */
let settledListener: (id: string) => void = () => {};

/** Bumped by every load and by `clear`, so that the answer of an abandoned load is dropped. */
let generation = 0;

function applyStatus(id: string, answer: DocumentStatus): void {
	state.update((s) => {
		if (!s.documents.some((d) => d.id === id)) return s;
		return {
			...s,
			documents: s.documents.map((d) =>
				d.id === id ? { ...d, status: answer.status, error_message: answer.error_message } : d
			)
		};
	});
}

export const statusPoller = createStatusPoller({
	fetchStatus: (id) => api.getDocumentStatus(id),
	onStatus: applyStatus,
	onSettled: (id) => settledListener(id)
});

function watchUnsettled(documents: Document[]): void {
	for (const document of documents) if (isUnsettled(document.status)) statusPoller.watch(document.id);
}

export const documentStore = {
	subscribe: state.subscribe,

	get value(): DocumentState {
		return get(state);
	},

	/** The selected document, or null. */
	active: derived(state, (s) => s.documents.find((d) => d.id === s.activeId) ?? null),

	/** What runs when a watched document settles (one listener). */
	onSettled(listener: (id: string) => void): void {
		settledListener = listener;
	},

	/** GET the session's documents; a failure is kept in `error`. Never rejects. */
	async load(sessionId: SessionId): Promise<void> {
		const mine = ++generation;
		listedSession = sessionId;
		state.update((s) => ({ ...s, loading: true, error: null }));
		try {
			const documents = await api.listDocuments(sessionId);
			if (mine !== generation) return;
			state.update((s) => ({ ...s, documents, loading: false }));
			watchUnsettled(documents);
		} catch (error) {
			if (mine !== generation) return;
			state.update((s) => ({ ...s, error: String(error), loading: false }));
		}
	},

	/** Uploads files into a session; appends and watches what was accepted and returns the names
	 * the backend skipped (a document of that name already exists). Rejects on failure. */
	async upload(sessionId: SessionId, files: File[]): Promise<string[]> {
		const result = await api.uploadDocuments(sessionId, files);
		const accepted = result.documents ?? [];
		// The user may have switched sessions while the files went up: only the list of the
		// session they went into takes them.
		if (listedSession === sessionId) {
			state.update((s) => ({ ...s, documents: [...s.documents, ...accepted] }));
		}
		for (const document of accepted) statusPoller.watch(document.id);
		return result.skipped ?? [];
	},

	/** Deletes a document; a selected one hands the selection to the first remaining. Rejects on
	 * failure, leaving the list as it was. The session counts are the caller's to refresh. */
	async remove(id: string): Promise<void> {
		await api.deleteDocument(id);
		state.update((s) => {
			const documents = s.documents.filter((d) => d.id !== id);
			const activeId = s.activeId === id ? (documents[0]?.id ?? null) : s.activeId;
			return { ...s, documents, activeId };
		});
	},

	select(id: string | null): void {
		state.update((s) => ({ ...s, activeId: id }));
	},

	clear(): void {
		generation++;
		listedSession = null;
		state.update((s) => ({ ...s, documents: [], activeId: null, loading: false }));
	}
};
