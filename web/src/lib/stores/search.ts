/**
 * The session search palette's store. Searching comes later; for now the palette opens (Ctrl/Cmd
 * +Shift+F), closes, and is cleared when the active session changes.
 */
import { writable } from 'svelte/store';

export interface SearchState {
	open: boolean;
	query: string;
}

const initial: SearchState = { open: false, query: '' };

const state = writable<SearchState>({ ...initial });

export const searchStore = {
	subscribe: state.subscribe,

	openPalette(): void {
		state.update((s) => ({ ...s, open: true }));
	},

	/** Closes the palette; the query stays for the next opening. */
	close(): void {
		state.update((s) => ({ ...s, open: false }));
	},

	setQuery(query: string): void {
		state.update((s) => ({ ...s, query }));
	},

	/** Closes the palette and forgets the query. */
	clear(): void {
		state.set({ ...initial });
	}
};
