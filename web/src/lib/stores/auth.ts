/**
 * The signed-in user (web mode). `load` asks the backend once; the sign-in gate and the user menu
 * read the answer from here.
 */
import { derived, get, writable } from 'svelte/store';
import { api, type User } from '$lib/api';

export interface AuthState {
	user: User | null;
	/** False until the first check answered. */
	loaded: boolean;
	error: string | null;
}

const state = writable<AuthState>({ user: null, loaded: false, error: null });

export const authStore = {
	subscribe: state.subscribe,

	get value(): AuthState {
		return get(state);
	},

	isSignedIn: derived(state, (s) => s.user !== null),

	/** Asks who is signed in; any failure counts as nobody. Never rejects. */
	async load(): Promise<User | null> {
		state.update((s) => ({ ...s, error: null }));
		const user = await api.getMeOrNull();
		state.update((s) => ({ ...s, user, loaded: true }));
		return user;
	},

	/** Signs out on the backend; the user is forgotten here whatever the answer. Rejects on failure. */
	async logout(): Promise<void> {
		try {
			await api.logout();
		} finally {
			state.update((s) => ({ ...s, user: null }));
		}
	},

	setUser(user: User | null): void {
		state.update((s) => ({ ...s, user, loaded: true }));
	}
};
