/**
 * The workspace steps that span several stores. Each store keeps its own state and makes its own
 * backend calls; what a session change, a network failure or an undo does across them is written
 * once, here, and every component and shortcut that runs such a step calls this module.
 */
import { get } from 'svelte/store';
import { api, NetworkError, prefixOverrides, type Session, type SessionId } from '$lib/api';
import { t } from '$lib/i18n';
import { connectionStore } from '$lib/stores/connection';
import { deanonStore } from '$lib/stores/deanon';
import { dictionaryStore } from '$lib/stores/dictionary';
import { documentStore } from '$lib/stores/documents';
import { driftLockStore, driftRefusalFromError, type DriftRefusal } from '$lib/stores/driftLock';
import { driftNotice } from '$lib/stores/driftNotice';
import { searchStore } from '$lib/stores/search';
import { selectionStore } from '$lib/stores/selection';
import { sessionStore } from '$lib/stores/sessions';
import { settingsStore } from '$lib/stores/settings';
import { viewerStore } from '$lib/stores/viewer';

// A document that finishes processing changes its session's count in the list.
documentStore.onSettled(() => void sessionStore.refreshCounts());

/** What belongs to the session being left: its search, deanonymize panel and dictionary. */
function leaveSession(): void {
	searchStore.clear();
	deanonStore.clearDeanon();
	dictionaryStore.clear();
}

/** Nothing of a document stays on screen: no list, no content, no selection menu. */
function closeDocuments(): void {
	documentStore.clear();
	viewerStore.clear();
	selectionStore.clear();
}

/** The drift notice's text for an undo refused for drift. */
export function undoRefusalText(refusal: DriftRefusal): string {
	const pseudonyms = refusal.pseudonyms ?? [];
	if (pseudonyms.length === 0) return t('undo.refusedDriftGeneric');
	if (refusal.kind === 'regeneration') return t('drift.regenerationRefused', { pseudonyms: pseudonyms.join(', ') });
	return t('undo.refusedDrift', { pseudonym: pseudonyms[0] });
}

export const workspaceActions = {
	/**
	 * Makes a session active (null: none) and shows its documents afresh, with nothing open.
	 * Another session than the active one also clears the session tools; choosing the active
	 * one again keeps them and only reloads its documents.
	 */
	async selectSession(id: SessionId | null): Promise<void> {
		if (get(sessionStore).activeId !== id) leaveSession();
		sessionStore.select(id);
		closeDocuments();
		if (id !== null) await documentStore.load(id);
	},

	/**
	 * Creates a session with the user's pseudonym prefixes and switches to it; settles once the
	 * session exists, while its (empty) document list loads. Rejects on failure, changing nothing.
	 */
	async createSession(name: string): Promise<Session> {
		const prefixes = prefixOverrides(settingsStore.value.pseudonymPrefixes ?? {});
		const session = await sessionStore.create(name, prefixes);
		leaveSession();
		closeDocuments();
		void documentStore.load(session.id);
		return session;
	},

	/** Deletes a session; when it was the active one, the first remaining (if any) becomes active.
	 * Rejects on failure, changing nothing. */
	async removeSession(id: SessionId): Promise<void> {
		await sessionStore.remove(id);
		if (get(sessionStore).activeId !== id) return;
		await workspaceActions.selectSession(get(sessionStore).sessions[0]?.id ?? null);
	},

	/** Deletes a document, then fetches the session counts. Rejects on failure. */
	async removeDocument(id: string): Promise<void> {
		await documentStore.remove(id);
		await sessionStore.refreshCounts();
	},

	/**
	 * After a change could not reach the backend: reload the selected document's content and, if
	 * the dictionary is open for an active session, the dictionary; the connection notice says
	 * whether that worked.
	 */
	reconcile(): Promise<void> {
		return connectionStore.reconcileAfterNetworkFailure(() => {
			const tasks: Promise<boolean>[] = [];
			const documentId = get(documentStore).activeId;
			if (documentId !== null) tasks.push(viewerStore.refresh(documentId));
			const sessionId = get(sessionStore).activeId;
			if (get(dictionaryStore).open && sessionId !== null) tasks.push(dictionaryStore.refresh(sessionId));
			return tasks;
		});
	},

	/** Fetches the selected document's content again; false when none is selected or it fails. */
	reloadViewer(): Promise<boolean> {
		const documentId = get(documentStore).activeId;
		return documentId === null ? Promise.resolve(false) : viewerStore.refresh(documentId);
	},

	/**
	 * Undoes the last change on the selected document (Ctrl/Cmd+Z) and shows the result. A drift
	 * refusal locks its pseudonyms in the active session and raises the drift notice; a network
	 * failure starts the reconciliation; any other refusal leaves the document as it was.
	 */
	async undo(): Promise<void> {
		const documentId = get(documentStore).activeId;
		if (documentId === null) return;
		try {
			await api.undo(documentId);
		} catch (error) {
			if (error instanceof NetworkError) {
				void workspaceActions.reconcile();
				return;
			}
			const refusal = driftRefusalFromError(error);
			if (refusal) {
				const sessionId = get(sessionStore).activeId;
				if (sessionId !== null) driftLockStore.record(sessionId, refusal);
				driftNotice.show(undoRefusalText(refusal));
			}
			return;
		}
		await viewerStore.refresh(documentId);
	}
};
