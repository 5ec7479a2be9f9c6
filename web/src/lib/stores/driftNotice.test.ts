import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';
import { driftNotice } from './driftNotice';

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

test('cancel stops the timer', () => {
	driftNotice.show('text');
	driftNotice.cancel();
	vi.advanceTimersByTime(10_000);
	expect(vi.getTimerCount()).toBe(0);
});
