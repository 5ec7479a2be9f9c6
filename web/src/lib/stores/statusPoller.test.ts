import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, NetworkError, type DocumentStatus } from '$lib/api';
import { createStatusPoller } from './statusPoller';

type Reply = DocumentStatus | Error;

/** A poller whose status calls answer from `replies` in turn (the last one repeats), logging the
 * fake clock's time of each call. */
function pollerWith(replies: Reply[]) {
	const calls: number[] = [];
	const statuses: DocumentStatus[] = [];
	const settled: string[] = [];
	const poller = createStatusPoller({
		async fetchStatus() {
			calls.push(Date.now());
			const reply = replies[Math.min(calls.length - 1, replies.length - 1)];
			if (reply instanceof Error) throw reply;
			return reply;
		},
		onStatus: (_id, status) => statuses.push(status),
		onSettled: (id) => settled.push(id)
	});
	return { poller, calls, statuses, settled };
}

const processing: DocumentStatus = { status: 'processing', error_message: null };
const done: DocumentStatus = { status: 'done', error_message: null };

/** Gaps between consecutive calls, in ms. */
function gaps(calls: number[]): number[] {
	return calls.slice(1).map((t, i) => t - calls[i]);
}

beforeEach(() => {
	vi.useFakeTimers({ now: 0 });
});
afterEach(() => {
	vi.useRealTimers();
});

describe('status poller', () => {
	it('checks after 1 s, then every 1.5 s until the document settles', async () => {
		const { poller, calls, statuses, settled } = pollerWith([processing, processing, processing, done]);
		poller.watch('d1');
		await vi.advanceTimersByTimeAsync(60_000);
		expect(calls).toEqual([1000, 2500, 4000, 5500]);
		expect(statuses.map((s) => s.status)).toEqual(['processing', 'processing', 'processing', 'done']);
		expect(settled).toEqual(['d1']);
		expect(poller.isWatching('d1')).toBe(false);
	});

	it('never starts a second chain for a watched document', async () => {
		const { poller, calls } = pollerWith([processing, done]);
		poller.watch('d1');
		poller.watch('d1');
		await vi.advanceTimersByTimeAsync(1200);
		poller.watch('d1');
		await vi.advanceTimersByTimeAsync(60_000);
		expect(calls).toEqual([1000, 2500]);
	});

	it.each([
		['404', new ApiError(404, 'Not Found', 'API 404: Not Found')],
		['400', new ApiError(400, 'bad', 'API 400: bad')],
		['499', new ApiError(499, 'x', 'API 499: x')]
	])('stops at once on a final client error (%s)', async (_name, error) => {
		const { poller, calls, statuses, settled } = pollerWith([error]);
		poller.watch('d1');
		await vi.advanceTimersByTimeAsync(120_000);
		expect(calls).toEqual([1000]);
		expect(statuses).toEqual([]);
		expect(settled).toEqual([]);
		expect(poller.isWatching('d1')).toBe(false);
	});

	it.each([
		['503', new ApiError(503, 'busy', 'API 503: busy')],
		['408', new ApiError(408, 'slow', 'API 408: slow')],
		['429', new ApiError(429, 'later', 'API 429: later')],
		['a dropped connection', new NetworkError(new TypeError('Failed to fetch'))]
	])('backs off 3, 6, 12, 15, 15… s on %s and gives up after the 20th failure', async (_name, error) => {
		const { poller, calls, settled } = pollerWith([error]);
		poller.watch('d1');
		await vi.advanceTimersByTimeAsync(10 * 60_000);
		expect(calls).toHaveLength(20);
		expect(calls[0]).toBe(1000);
		expect(gaps(calls)).toEqual([3000, 6000, 12000, ...Array(16).fill(15000)]);
		expect(settled).toEqual([]);
		expect(poller.isWatching('d1')).toBe(false);
	});

	it('starts counting failures afresh after an answer', async () => {
		const failure = new ApiError(503, 'busy', 'API 503: busy');
		const { poller, calls } = pollerWith([failure, failure, processing, failure, done]);
		poller.watch('d1');
		await vi.advanceTimersByTimeAsync(60_000);
		// fail (3 s) fail (6 s) answer (1.5 s) fail (3 s again, not 12 s) done
		expect(gaps(calls)).toEqual([3000, 6000, 1500, 3000]);
	});

	it('settles on any status other than queued or processing', async () => {
		const { poller, calls, settled } = pollerWith([
			{ status: 'queued', error_message: null },
			{ status: 'error', error_message: 'Cancelled' }
		]);
		poller.watch('d1');
		await vi.advanceTimersByTimeAsync(60_000);
		expect(calls).toHaveLength(2);
		expect(settled).toEqual(['d1']);
	});
});
