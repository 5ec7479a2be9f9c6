/**
 * The text the user selected in the document and right-clicked, with where the selection menu
 * stands. Setting a selection shows the menu; `clear` hides it.
 */
import { writable } from 'svelte/store';

export interface SelectionState {
	text: string;
	start: number;
	end: number;
	menuX: number;
	menuY: number;
	menuVisible: boolean;
}

const empty: SelectionState = { text: '', start: 0, end: 0, menuX: 0, menuY: 0, menuVisible: false };

const state = writable<SelectionState>({ ...empty });

export const selectionStore = {
	subscribe: state.subscribe,

	set(selection: Omit<SelectionState, 'menuVisible'>): void {
		state.set({ ...selection, menuVisible: true });
	},

	clear(): void {
		state.update((s) => ({ ...s, text: '', start: 0, end: 0, menuVisible: false }));
	}
};
