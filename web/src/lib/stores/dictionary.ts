/**
 * The session's PII dictionary panel. The panel itself comes later; the workspace already opens,
 * closes and clears it, and the connection reconciliation reloads it.
 */
import { get, writable } from 'svelte/store';
import { api, type Mapping, type SessionId } from '$lib/api';

export interface DictionaryState {
	open: boolean;
	/** The session the panel was opened for; `reload` fetches its mappings. */
	sessionId: SessionId | null;
	mappings: Mapping[];
	loading: boolean;
	error: string | null;
}

const initial: DictionaryState = { open: false, sessionId: null, mappings: [], loading: false, error: null };

const state = writable<DictionaryState>({ ...initial });

/** Only the newest request may change the list. */
let request = 0;

export const dictionaryStore = {
	subscribe: state.subscribe,

	/** Closes the panel when open, else opens it for `sessionId` and loads its mappings. */
	toggle(sessionId: SessionId): void {
		if (get(state).open) {
			dictionaryStore.close();
			return;
		}
		state.update((s) => ({ ...s, open: true, sessionId }));
		void dictionaryStore.reload();
	},

	close(): void {
		state.update((s) => ({ ...s, open: false }));
	},

	/** Fetches the mappings again; true on success (an answer overtaken by a newer request counts
	 * as success, since the newer one decides). */
	async reload(): Promise<boolean> {
		const { sessionId } = get(state);
		if (sessionId === null) return false;
		const mine = ++request;
		state.update((s) => ({ ...s, loading: true, error: null }));
		try {
			const mappings = await api.listMappings(sessionId);
			if (mine === request) state.update((s) => ({ ...s, mappings, loading: false }));
			return true;
		} catch (error) {
			if (mine !== request) return true;
			state.update((s) => ({ ...s, mappings: [], error: String(error), loading: false }));
			return false;
		}
	},

	/** Closes the panel and forgets everything, including a request in flight. */
	clear(): void {
		request++;
		state.set({ ...initial });
	}
};
