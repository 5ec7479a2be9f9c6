/**
 * The user's sessions and the active one. Changing the active session also resets what belongs
 * to the old one: the session search, the deanonymize panel and the dictionary.
 */
import { derived, get, writable } from 'svelte/store';
import { api, prefixOverrides, type Session, type SessionId } from '$lib/api';
import { deanonStore } from './deanon';
import { dictionaryStore } from './dictionary';
import { documentStore } from './documents';
import { searchStore } from './search';
import { settingsStore } from './settings';
import { viewerStore } from './viewer';

export interface SessionState {
	sessions: Session[];
	activeId: SessionId | null;
	loading: boolean;
	error: string | null;
}

const state = writable<SessionState>({ sessions: [], activeId: null, loading: false, error: null });

function clearSessionTools(): void {
	searchStore.clear();
	deanonStore.clearDeanon();
	dictionaryStore.clear();
}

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

	/** Creates a session with the user's pseudonym prefixes, lists it first and selects it. */
	async create(name: string): Promise<Session> {
		const prefixes = prefixOverrides(settingsStore.value.pseudonymPrefixes ?? {});
		const session = await api.createSession(name, prefixes);
		state.update((s) => ({ ...s, sessions: [session, ...s.sessions] }));
		sessionStore.select(session.id);
		return session;
	},

	async rename(id: SessionId, name: string): Promise<void> {
		const renamed = await api.renameSession(id, name);
		state.update((s) => ({ ...s, sessions: s.sessions.map((x) => (x.id === id ? renamed : x)) }));
	},

	/**
	 * Deletes a session. When it was the active one, everything shown for it goes, and the first
	 * remaining session (if any) becomes active with its documents. Rejects on failure.
	 */
	async remove(id: SessionId): Promise<void> {
		await api.deleteSession(id);
		const wasActive = get(state).activeId === id;
		state.update((s) => ({ ...s, sessions: s.sessions.filter((x) => x.id !== id) }));
		if (!wasActive) return;
		documentStore.clear();
		viewerStore.clear();
		clearSessionTools();
		const next = get(state).sessions[0] ?? null;
		state.update((s) => ({ ...s, activeId: next?.id ?? null }));
		if (next) await documentStore.load(next.id);
	},

	/** Makes a session active; choosing the active one again changes nothing here. */
	select(id: SessionId): void {
		if (get(state).activeId === id) return;
		clearSessionTools();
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
