/**
 * After a change could not reach the backend, what the screen shows may be stale: reload it and
 * tell the user whether that worked. The frame draws the notice; it hides itself 6 s after it
 * was last shown.
 */
import { get, writable } from 'svelte/store';
import { dictionaryStore } from './dictionary';
import { documentStore } from './documents';
import { sessionStore } from './sessions';
import { viewerStore } from './viewer';

export type ConnectionNotice = 'reloaded' | 'unreachable';

export interface ConnectionState {
	notice: ConnectionNotice | null;
	reconciling: boolean;
}

export const NOTICE_MS = 6000;

const state = writable<ConnectionState>({ notice: null, reconciling: false });

let noticeTimer: ReturnType<typeof setTimeout> | null = null;

/** The reloads that bring the screen back in line with the backend. */
function reloadTasks(): Promise<boolean>[] {
	const tasks: Promise<boolean>[] = [];
	const documentId = get(documentStore).activeId;
	if (documentId !== null) tasks.push(viewerStore.reload(documentId));
	if (get(dictionaryStore).open && get(sessionStore).activeId !== null) tasks.push(dictionaryStore.reload());
	return tasks;
}

export const connectionStore = {
	subscribe: state.subscribe,

	/** One at a time: a second call while one runs returns at once. */
	async reconcileAfterNetworkFailure(): Promise<void> {
		if (get(state).reconciling) return;
		state.update((s) => ({ ...s, reconciling: true }));
		try {
			const results = await Promise.all(reloadTasks().map((task) => task.catch(() => false)));
			connectionStore.showNotice(results.every(Boolean) ? 'reloaded' : 'unreachable');
		} finally {
			state.update((s) => ({ ...s, reconciling: false }));
		}
	},

	showNotice(kind: ConnectionNotice): void {
		if (noticeTimer !== null) clearTimeout(noticeTimer);
		state.update((s) => ({ ...s, notice: kind }));
		noticeTimer = setTimeout(() => {
			noticeTimer = null;
			state.update((s) => ({ ...s, notice: null }));
		}, NOTICE_MS);
	}
};
