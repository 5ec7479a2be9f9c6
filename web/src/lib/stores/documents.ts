// SKELETON (contract only; the workspace work replaces the bodies, keeps the names).
import { writable, get } from 'svelte/store';
import type { Document } from '$lib/api';

export interface DocumentState {
	documents: Document[];
	activeId: string | null;
	loading: boolean;
	error: string | null;
}

const state = writable<DocumentState>({ documents: [], activeId: null, loading: false, error: null });

export const documentStore = {
	subscribe: state.subscribe,
	get value(): DocumentState {
		return get(state);
	}
};
