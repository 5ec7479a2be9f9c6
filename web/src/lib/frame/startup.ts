/**
 * The root layout's start-up: wait for the backend (as long as it takes), load the session list,
 * start the self-update in the shell, watch the analyzer until it is ready, then enable the
 * global shortcuts. Everything it touches comes in through `StartupDeps`, so the sequence and
 * its timers can be checked without a page.
 */

import type { Health } from '$lib/api';
import type { Unlisten } from '$lib/shell/bridge';

/** Pause between two tries while the backend does not answer. */
export const BACKEND_RETRY_MS = 1000;
/** Pause between two health calls while the analyzer is still loading. */
export const ANALYZER_POLL_MS = 2000;

export interface StartupDeps {
	inShell: boolean;
	/** Shell event "open-settings" (the application menu's Settings item). */
	onOpenSettings(handler: () => void): Promise<Unlisten>;
	openSettings(): void;
	/** Pushes the page's language to the application menu. */
	syncNativeMenu(): void;
	health(): Promise<Health>;
	setBackendState(state: { backendReady: boolean; analyzerReady?: boolean }): void;
	isAnalyzerReady(): boolean;
	/** Loads the session list; selects nothing and never rejects. */
	loadSessions(): Promise<void>;
	/** Starts the self-update without waiting for it. */
	startUpdateCheck(): void;
	registerShortcuts(): () => void;
}

export interface Startup {
	/** Settles when the sequence has run to its end (or was stopped). */
	done: Promise<void>;
	/** Ends every loop and timer and removes what the start-up installed. */
	stop(): void;
}

export function startFrame(deps: StartupDeps): Startup {
	let stopped = false;
	const timers = new Set<{ id: ReturnType<typeof setTimeout>; wake: () => void }>();
	const cleanups: Array<() => void> = [];

	/** Resolves to false when the start-up was stopped instead of the time running out. */
	function sleep(ms: number): Promise<boolean> {
		return new Promise((resolve) => {
			const timer = {
				id: setTimeout(() => {
					timers.delete(timer);
					resolve(!stopped);
				}, ms),
				wake: () => resolve(false)
			};
			timers.add(timer);
		});
	}

	function listenForOpenSettings(): void {
		deps
			.onOpenSettings(() => deps.openSettings())
			.then((unlisten) => (stopped ? unlisten() : cleanups.push(unlisten)))
			// Outside a working shell there is no menu to listen to.
			.catch(() => {});
	}

	async function waitForBackend(): Promise<boolean> {
		while (!stopped) {
			try {
				const health = await deps.health();
				if (stopped) return false;
				deps.setBackendState({ backendReady: true, analyzerReady: health.analyzer_ready === true });
				return true;
			} catch {
				if (stopped) return false;
				deps.setBackendState({ backendReady: false });
			}
			if (!(await sleep(BACKEND_RETRY_MS))) return false;
		}
		return false;
	}

	async function pollAnalyzer(): Promise<void> {
		while (!stopped && !deps.isAnalyzerReady()) {
			try {
				const health = await deps.health();
				if (stopped) return;
				if (health.analyzer_ready === true) deps.setBackendState({ backendReady: true, analyzerReady: true });
			} catch {
				// The analyzer poll only ever turns the badge off; a failed call changes nothing.
			}
			if (deps.isAnalyzerReady() || !(await sleep(ANALYZER_POLL_MS))) return;
		}
	}

	async function run(): Promise<void> {
		if (deps.inShell) {
			listenForOpenSettings();
			deps.syncNativeMenu();
		}
		if (!(await waitForBackend())) return;
		try {
			await deps.loadSessions();
		} catch (error) {
			// The session store keeps its own failure; the start-up goes on without the list.
			console.error(error);
		}
		if (stopped) return;
		if (deps.inShell) deps.startUpdateCheck();
		void pollAnalyzer();
		cleanups.push(deps.registerShortcuts());
	}

	return {
		done: run(),
		stop() {
			stopped = true;
			for (const timer of timers) {
				clearTimeout(timer.id);
				timer.wake();
			}
			timers.clear();
			cleanups.splice(0).forEach((cleanup) => cleanup());
		}
	};
}
