/**
 * After a change could not reach the backend, what the screen shows may be stale: reload it and
 * tell the user whether that worked. The frame draws the notice; it hides itself 6 s after it
 * was last shown. Which reloads to run is the caller's (`$lib/workspace/actions`).
 */
import { get, writable } from 'svelte/store';

export type ConnectionNotice = 'reloaded' | 'unreachable';

export interface ConnectionState {
	notice: ConnectionNotice | null;
	reconciling: boolean;
}

export const NOTICE_MS = 6000;

const state = writable<ConnectionState>({ notice: null, reconciling: false });

let noticeTimer: ReturnType<typeof setTimeout> | null = null;

export const connectionStore = {
	subscribe: state.subscribe,

	/**
	 * Starts the reloads `reloadTasks` gives (each true on success) and shows "reloaded" when
	 * all succeed (also when there is none), else "unreachable". One at a time: a second call
	 * while one runs returns at once, without asking for tasks.
	 */
	async reconcileAfterNetworkFailure(reloadTasks: () => Promise<boolean>[]): Promise<void> {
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
