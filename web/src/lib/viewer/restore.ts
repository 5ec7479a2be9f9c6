/**
 * The page-restore dialog: a page shown as a picture (its text was misread) goes back to its
 * text on confirmation. One dialog at a time, for one document and picture; a confirmation is
 * ignored while one runs. The stores and the API come in as dependencies so that each outcome
 * can be checked alone; `restoreStore` is the page's own, wired to the real ones.
 */
import { get, writable } from 'svelte/store';
import { api, NetworkError, type ApiClient, type SessionId } from '$lib/api';
import { driftLockStore, driftRefusalFromError, type DriftRefusal } from '$lib/stores/driftLock';
import { sessionStore } from '$lib/stores/sessions';
import { viewerStore } from '$lib/stores/viewer';
import { workspaceActions } from '$lib/workspace/actions';
import { driftMessage } from './actionFailure';

export interface RestoreState {
	/** The picture the dialog asks about; null while no dialog is open. */
	pending: { docId: string; imageId: string } | null;
	message: string | null;
	busy: boolean;
}

export interface RestoreDeps {
	api: Pick<ApiClient, 'unflipImage'>;
	sessionId(): SessionId | null;
	recordDrift(sessionId: SessionId, refusal: DriftRefusal): void;
	refresh(documentId: string): Promise<boolean>;
	reconcile(): void;
}

const closed: RestoreState = { pending: null, message: null, busy: false };

export function createRestoreStore(deps: RestoreDeps) {
	const state = writable<RestoreState>(closed);

	function close(): void {
		state.set(closed);
	}

	return {
		subscribe: state.subscribe,

		openRestore(docId: string, imageId: string): void {
			state.set({ pending: { docId, imageId }, message: null, busy: false });
		},

		close,

		async confirm(): Promise<void> {
			const { pending, busy } = get(state);
			if (pending === null || busy) return;
			state.update((s) => ({ ...s, busy: true, message: null }));
			// A dialog cancelled or replaced meanwhile keeps its new state; the outcome still counts.
			const settle = (message: string | null) => {
				if (get(state).pending !== pending) return;
				if (message === null) close();
				else state.update((s) => ({ ...s, busy: false, message }));
			};
			try {
				await deps.api.unflipImage(pending.docId, pending.imageId);
			} catch (error) {
				if (error instanceof NetworkError) {
					settle(null);
					deps.reconcile();
					return;
				}
				const refusal = driftRefusalFromError(error);
				if (refusal) {
					const sessionId = deps.sessionId();
					if (sessionId !== null) deps.recordDrift(sessionId, refusal);
					settle(driftMessage(refusal));
					return;
				}
				settle(error instanceof Error ? error.message : String(error));
				// The refusal may come from a page that changed meanwhile: show what it is now.
				await deps.refresh(pending.docId);
				return;
			}
			settle(null);
			await deps.refresh(pending.docId);
		},

		/** Another document's content arrived: a dialog about the previous one no longer applies. */
		contentLoaded(docId: string | null): void {
			const { pending } = get(state);
			if (pending !== null && docId !== null && docId !== pending.docId) close();
		}
	};
}

export type RestoreStore = ReturnType<typeof createRestoreStore>;

export const restoreStore = createRestoreStore({
	api,
	sessionId: () => get(sessionStore).activeId,
	recordDrift: (sessionId, refusal) => driftLockStore.record(sessionId, refusal),
	refresh: (documentId) => viewerStore.refresh(documentId),
	reconcile: () => void workspaceActions.reconcile()
});

viewerStore.subscribe((viewer) => restoreStore.contentLoaded(viewer.contentDocId));
