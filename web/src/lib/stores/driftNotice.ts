// SKELETON (contract only; the frame work replaces the body, keeps the names).
import { writable } from 'svelte/store';

const state = writable<string | null>(null);

/** The drift notice at the bottom of the window; `show` (re)starts its 8000 ms. */
export const driftNotice = {
	subscribe: state.subscribe,
	show(_text: string): void {},
	cancel(): void {}
};
