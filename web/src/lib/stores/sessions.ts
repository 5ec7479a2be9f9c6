// SKELETON (contract only; the workspace work replaces the bodies, keeps the names).
import { writable, get } from 'svelte/store';
import type { Session, SessionId } from '$lib/api';

export interface SessionState {
	sessions: Session[];
	activeId: SessionId | null;
	loading: boolean;
	error: string | null;
}

const state = writable<SessionState>({ sessions: [], activeId: null, loading: false, error: null });

export const sessionStore = {
	subscribe: state.subscribe,
	get value(): SessionState {
		return get(state);
	},
	/** GET /api/sessions into `sessions`; a failure is kept in `error`. Never rejects. */
	async load(): Promise<void> {},
	async refreshCounts(): Promise<void> {}
};
