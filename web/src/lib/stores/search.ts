// SKELETON of the session search palette's store (the palette comes later).
import { writable } from 'svelte/store';

const state = writable({ open: false });

export const searchStore = {
	subscribe: state.subscribe,
	openPalette(): void {},
	close(): void {}
};
