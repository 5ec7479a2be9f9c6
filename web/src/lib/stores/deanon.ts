/**
 * The deanonymize panel's store. The panel comes later; the workspace already needs to know
 * whether it is active, and to close and clear it when the session changes.
 */
import { writable } from 'svelte/store';

export interface DeanonState {
	active: boolean;
	deanonInput: string;
	deanonResult: string;
}

const initial: DeanonState = { active: false, deanonInput: '', deanonResult: '' };

const state = writable<DeanonState>({ ...initial });

export const deanonStore = {
	subscribe: state.subscribe,

	toggle(): void {
		state.update((s) => ({ ...s, active: !s.active }));
	},

	close(): void {
		state.update((s) => ({ ...s, active: false }));
	},

	/** Empties input and result and closes the panel (another session's text must not linger). */
	clearDeanon(): void {
		state.set({ ...initial });
	}
};
