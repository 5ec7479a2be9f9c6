// SKELETON of the deanonymize panel's store (the panel comes later).
import { writable } from 'svelte/store';

const state = writable({ active: false });

export const deanonStore = {
	subscribe: state.subscribe,
	close(): void {},
	clearDeanon(): void {}
};
