/**
 * The drift notice at the bottom of the window: the text of the last undo refused because a
 * document is out of sync with its records. It stays 8000 ms after the last refusal, so that a
 * second refusal shows its own text for the full time.
 */
import { writable } from 'svelte/store';

export const DRIFT_NOTICE_MS = 8000;

const state = writable<string | null>(null);
let timer: ReturnType<typeof setTimeout> | null = null;

function clearTimer(): void {
	if (timer !== null) clearTimeout(timer);
	timer = null;
}

/** The drift notice at the bottom of the window; `show` (re)starts its 8000 ms. */
export const driftNotice = {
	subscribe: state.subscribe,

	show(text: string): void {
		clearTimer();
		state.set(text);
		timer = setTimeout(() => {
			timer = null;
			state.set(null);
		}, DRIFT_NOTICE_MS);
	},

	/** Stops the timer (the root layout going away); the text stays as it is. */
	cancel(): void {
		clearTimer();
	}
};
