/**
 * The documents of the active session, the selected one, and the watch over those still being
 * processed. The list only ever holds the active session's documents; the poller, though, keeps
 * watching documents of a session the user left, so that the session list's counts stay right.
 */
import { derived, get, writable } from 'svelte/store';
import { api, type Document, type DocumentStatus, type SessionId } from '$lib/api';
import { sessionStore } from './sessions';
import { createStatusPoller, isUnsettled } from './statusPoller';

export interface DocumentState {
	documents: Document[];
	activeId: string | null;
	loading: boolean;
	error: string | null;
}

const state = writable<DocumentState>({ documents: [], activeId: null, loading: false, error: null });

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
	onSettled: () => void sessionStore.refreshCounts()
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

	/** GET the session's documents; a failure is kept in `error`. Never rejects. */
	async load(sessionId: SessionId): Promise<void> {
		const mine = ++generation;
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
		if (get(sessionStore).activeId === sessionId) {
			state.update((s) => ({ ...s, documents: [...s.documents, ...accepted] }));
		}
		for (const document of accepted) statusPoller.watch(document.id);
		return result.skipped ?? [];
	},

	/** Deletes a document; a selected one hands the selection to the first remaining. Rejects on
	 * failure, leaving the list as it was. */
	async remove(id: string): Promise<void> {
		await api.deleteDocument(id);
		state.update((s) => {
			const documents = s.documents.filter((d) => d.id !== id);
			const activeId = s.activeId === id ? (documents[0]?.id ?? null) : s.activeId;
			return { ...s, documents, activeId };
		});
		await sessionStore.refreshCounts();
	},

	select(id: string | null): void {
		state.update((s) => ({ ...s, activeId: id }));
	},

	clear(): void {
		generation++;
		state.update((s) => ({ ...s, documents: [], activeId: null, loading: false }));
	}
};
