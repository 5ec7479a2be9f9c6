/**
 * Watches documents until their processing settles. Each watched id has exactly one chain of
 * timers: a check runs, then schedules the next one, so checks of one document never overlap.
 * A failing check backs off (3, 6, 12, then 15 s) and gives up after 20 failures in a row or
 * at once on a 4xx that retrying cannot fix; the document then keeps its last known status.
 */
import { ApiError, type DocumentStatus } from '$lib/api';

export const FIRST_DELAY_MS = 1000;
export const DELAY_MS = 1500;
export const MAX_CONSECUTIVE_FAILURES = 20;
export const MAX_BACKOFF_MS = 15000;

export function isUnsettled(status: string): boolean {
	return status === 'queued' || status === 'processing';
}

/** Delay before the check that follows failure number k + 1 (k counted from 0). */
export function backoffDelay(k: number): number {
	return Math.min(DELAY_MS * 2 ** (k + 1), MAX_BACKOFF_MS);
}

/** A client error means the document is gone or the request is wrong: asking again won't help.
 * 408 (timeout) and 429 (too many requests) are the exceptions worth retrying. */
function isFinal(error: unknown): boolean {
	return (
		error instanceof ApiError &&
		error.status >= 400 &&
		error.status <= 499 &&
		error.status !== 408 &&
		error.status !== 429
	);
}

export interface StatusPollerDeps {
	fetchStatus(id: string): Promise<DocumentStatus>;
	/** An answer arrived; apply it to the document if it is still listed. */
	onStatus(id: string, status: DocumentStatus): void;
	/** The document reached a settled status. */
	onSettled(id: string): void;
}

export interface StatusPoller {
	/** Starts watching `id`; does nothing when it is already watched. */
	watch(id: string): void;
	isWatching(id: string): boolean;
	/** The ids being watched, for diagnostics and tests. */
	watched(): string[];
}

export function createStatusPoller(deps: StatusPollerDeps): StatusPoller {
	const watching = new Set<string>();

	function schedule(id: string, delay: number, failures: number): void {
		setTimeout(() => void check(id, failures), delay);
	}

	async function check(id: string, failures: number): Promise<void> {
		let answer: DocumentStatus;
		try {
			answer = await deps.fetchStatus(id);
		} catch (error) {
			if (isFinal(error) || failures + 1 >= MAX_CONSECUTIVE_FAILURES) {
				watching.delete(id);
			} else {
				schedule(id, backoffDelay(failures), failures + 1);
			}
			return;
		}
		deps.onStatus(id, answer);
		if (isUnsettled(answer.status)) {
			schedule(id, DELAY_MS, 0);
		} else {
			watching.delete(id);
			deps.onSettled(id);
		}
	}

	return {
		watch(id) {
			if (watching.has(id)) return;
			watching.add(id);
			schedule(id, FIRST_DELAY_MS, 0);
		},
		isWatching: (id) => watching.has(id),
		watched: () => [...watching]
	};
}
