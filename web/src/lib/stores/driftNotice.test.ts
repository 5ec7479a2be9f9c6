import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';
import { DRIFT_NOTICE_MS, driftNotice } from './driftNotice';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
	driftNotice.cancel();
	vi.useRealTimers();
});

test('the notice lasts 8000 ms after the last refusal', () => {
	driftNotice.show('first');
	vi.advanceTimersByTime(5000);
	driftNotice.show('second');
	vi.advanceTimersByTime(7999);
	expect(get(driftNotice)).toBe('second');
	vi.advanceTimersByTime(1);
	expect(get(driftNotice)).toBeNull();
});

test('cancel stops the timer: the text stays, and a later notice gets its full time', () => {
	driftNotice.show('text');
	vi.advanceTimersByTime(3000);
	driftNotice.cancel();
	expect(vi.getTimerCount()).toBe(0);
	// Past the point where the timer would have cleared the text.
	vi.advanceTimersByTime(2 * DRIFT_NOTICE_MS);
	expect(get(driftNotice)).toBe('text');

	driftNotice.show('again');
	vi.advanceTimersByTime(DRIFT_NOTICE_MS - 1);
	expect(get(driftNotice)).toBe('again');
	vi.advanceTimersByTime(1);
	expect(get(driftNotice)).toBeNull();
});
