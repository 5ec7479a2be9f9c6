import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { NetworkError } from '$lib/api';
import { startFrame, type StartupDeps } from './startup';

type HealthAnswer = { analyzer_ready: boolean } | 'down';

/**
 * Fake page services around a backend whose /health answers come from `answer(callNumber)`.
 * `events` records the order in which the start-up does things.
 */
function fakePage(answer: (call: number) => HealthAnswer, inShell = false) {
	const events: string[] = [];
	const state = { backendReady: false, analyzerReady: false, settingsOpen: false };
	let healthCalls = 0;
	let openSettings: (() => void) | null = null;
	const unlistenSettings = vi.fn();
	const unregisterShortcuts = vi.fn();
	const deps: StartupDeps = {
		inShell,
		onOpenSettings: vi.fn(async (handler: () => void) => {
			events.push('listen open-settings');
			openSettings = handler;
			return unlistenSettings;
		}),
		openSettings: () => (state.settingsOpen = true),
		syncNativeMenu: vi.fn(() => events.push('sync menu')),
		health: vi.fn(async () => {
			healthCalls += 1;
			const a = answer(healthCalls);
			if (a === 'down') throw new NetworkError(new TypeError('Failed to fetch'));
			return a;
		}),
		setBackendState: (s) => Object.assign(state, s),
		isAnalyzerReady: () => state.analyzerReady,
		loadSessions: vi.fn(async () => {
			events.push('load sessions');
		}),
		startUpdateCheck: vi.fn(() => events.push('update check')),
		registerShortcuts: vi.fn(() => {
			events.push('shortcuts');
			return unregisterShortcuts;
		})
	};
	return {
		deps,
		state,
		events,
		healthCalls: () => healthCalls,
		fireOpenSettings: () => openSettings?.(),
		unlistenSettings,
		unregisterShortcuts
	};
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('start-up', () => {
	test('a backend that answers on the fifth try: four failures 1000 ms apart, then sessions load', async () => {
		const page = fakePage((n) => (n < 5 ? 'down' : { analyzer_ready: true }));
		const startup = startFrame(page.deps);

		await vi.advanceTimersByTimeAsync(3999);
		expect(page.healthCalls()).toBe(4);
		expect(page.state.backendReady).toBe(false);
		expect(page.deps.loadSessions).not.toHaveBeenCalled();

		await vi.advanceTimersByTimeAsync(1);
		await startup.done;
		expect(page.healthCalls()).toBe(5);
		expect(page.state).toMatchObject({ backendReady: true, analyzerReady: true });
		expect(page.events).toEqual(['load sessions', 'shortcuts']);
		// Analyzer already ready: no poll, and no timer left behind.
		await vi.advanceTimersByTimeAsync(10_000);
		expect(page.healthCalls()).toBe(5);
		expect(vi.getTimerCount()).toBe(0);
	});

	test('the analyzer poll runs every 2000 ms until ready, then never again; failures are ignored', async () => {
		// 1: start-up (not ready), 2: poll at once, 3: poll +2 s fails, 4: poll +4 s ready.
		const page = fakePage((n) => (n === 3 ? 'down' : { analyzer_ready: n >= 4 }));
		await startFrame(page.deps).done;
		await vi.advanceTimersByTimeAsync(0);
		expect(page.healthCalls()).toBe(2);
		expect(page.state.analyzerReady).toBe(false);

		await vi.advanceTimersByTimeAsync(2000);
		expect(page.healthCalls()).toBe(3);
		expect(page.state).toMatchObject({ backendReady: true, analyzerReady: false });

		await vi.advanceTimersByTimeAsync(2000);
		expect(page.healthCalls()).toBe(4);
		expect(page.state.analyzerReady).toBe(true);

		await vi.advanceTimersByTimeAsync(20_000);
		expect(page.healthCalls()).toBe(4);
	});

	test('in the shell: menu first, then the update check after the sessions, before the shortcuts', async () => {
		const page = fakePage(() => ({ analyzer_ready: true }), true);
		await startFrame(page.deps).done;
		expect(page.events).toEqual(['listen open-settings', 'sync menu', 'load sessions', 'update check', 'shortcuts']);
		page.fireOpenSettings();
		expect(page.state.settingsOpen).toBe(true);
	});

	test('outside the shell: no menu, no event subscription, no update check', async () => {
		const page = fakePage(() => ({ analyzer_ready: true }));
		await startFrame(page.deps).done;
		expect(page.deps.onOpenSettings).not.toHaveBeenCalled();
		expect(page.deps.syncNativeMenu).not.toHaveBeenCalled();
		expect(page.deps.startUpdateCheck).not.toHaveBeenCalled();
	});

	test('a session list that fails to load does not stop the start-up', async () => {
		const page = fakePage(() => ({ analyzer_ready: true }));
		vi.mocked(page.deps.loadSessions).mockRejectedValueOnce(new Error('boom'));
		const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
		await startFrame(page.deps).done;
		expect(page.deps.registerShortcuts).toHaveBeenCalledOnce();
		consoleError.mockRestore();
	});

	test('stopping while waiting for the backend ends the retries', async () => {
		const page = fakePage(() => 'down');
		const startup = startFrame(page.deps);
		await vi.advanceTimersByTimeAsync(2500);
		startup.stop();
		await startup.done;
		await vi.advanceTimersByTimeAsync(10_000);
		expect(page.healthCalls()).toBe(3);
		expect(page.deps.loadSessions).not.toHaveBeenCalled();
	});

	test('stopping removes the shortcuts and the subscription and ends the analyzer poll', async () => {
		const page = fakePage(() => ({ analyzer_ready: false }), true);
		const startup = startFrame(page.deps);
		await startup.done;
		await vi.advanceTimersByTimeAsync(0);
		const calls = page.healthCalls();
		startup.stop();
		await vi.advanceTimersByTimeAsync(10_000);
		expect(page.healthCalls()).toBe(calls);
		expect(page.unregisterShortcuts).toHaveBeenCalledOnce();
		expect(page.unlistenSettings).toHaveBeenCalledOnce();
		expect(vi.getTimerCount()).toBe(0);
	});
});
