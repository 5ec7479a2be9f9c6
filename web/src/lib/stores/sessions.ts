/**
 * The user's sessions and the active one. What a change of the active session does to the other
 * stores (documents, viewer, session tools) is in `$lib/workspace/actions`.
 */
import { derived, get, writable } from 'svelte/store';
import { api, type Session, type SessionId } from '$lib/api';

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

	/** The active session, or null. */
	active: derived(state, (s) => s.sessions.find((x) => x.id === s.activeId) ?? null),

	/** GET /api/sessions into `sessions`; a failure is kept in `error`. Never rejects. */
	async load(): Promise<void> {
		state.update((s) => ({ ...s, loading: true, error: null }));
		try {
			const sessions = await api.listSessions();
			state.update((s) => ({ ...s, sessions }));
		} catch (error) {
			state.update((s) => ({ ...s, error: String(error) }));
		} finally {
			state.update((s) => ({ ...s, loading: false }));
		}
	},

	/** Creates a session with these prefixes (see `prefixOverrides`), lists it first and makes
	 * it active. Rejects on failure. */
	async create(name: string, prefixes: Record<string, string>): Promise<Session> {
		const session = await api.createSession(name, prefixes);
		state.update((s) => ({ ...s, sessions: [session, ...s.sessions], activeId: session.id }));
		return session;
	},

	async rename(id: SessionId, name: string): Promise<void> {
		const renamed = await api.renameSession(id, name);
		state.update((s) => ({ ...s, sessions: s.sessions.map((x) => (x.id === id ? renamed : x)) }));
	},

	/** Deletes a session and drops it from the list; the active id stays as it was (the caller
	 * chooses the next one). Rejects on failure, leaving the list as it was. */
	async remove(id: SessionId): Promise<void> {
		await api.deleteSession(id);
		state.update((s) => ({ ...s, sessions: s.sessions.filter((x) => x.id !== id) }));
	},

	/** Makes a session active (null: none). */
	select(id: SessionId | null): void {
		state.update((s) => ({ ...s, activeId: id }));
	},

	/** GET /api/sessions again, for the document counts; failures are ignored. */
	async refreshCounts(): Promise<void> {
		try {
			const sessions = await api.listSessions();
			state.update((s) => ({ ...s, sessions }));
		} catch {
			// The counts stay as they were until the next refresh.
		}
	}
};
