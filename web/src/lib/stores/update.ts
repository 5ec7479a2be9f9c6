/**
 * The page side of the self-update, in the window shell only: one check per page start through
 * the native command `check_and_install_update`, the banner state in `settingsStore`, and the
 * update log "updater.log" in the application-data directory, which is where support looks
 * when an update went wrong (the banner shows its path).
 */

import {
	checkAndInstallUpdate,
	getBridge,
	onUpdateDownloadStarting,
	type Unlisten
} from '$lib/shell/bridge';
import { settingsStore } from './settings';

export const UPDATE_LOG_FILE = 'updater.log';

// Appends run one after another so that the file keeps the order of the messages.
let pendingWrite: Promise<void> = Promise.resolve();

async function appendToLog(line: string): Promise<void> {
	const bridge = getBridge();
	try {
		if (!bridge) throw new Error('Not running in the window shell');
		await bridge.fs.writeTextFile(UPDATE_LOG_FILE, line, { baseDir: 'appData', append: true });
	} catch (error) {
		console.error('[updater] log write failed', error);
		return;
	}
	if (settingsStore.value.updateLogPath !== null) return;
	try {
		const dir = await bridge.path.appDataDir();
		const path = `${dir.replace(/\/+$/, '')}/${UPDATE_LOG_FILE}`;
		settingsStore.update((s) => (s.updateLogPath === null ? { ...s, updateLogPath: path } : s));
	} catch {
		// Without the directory the banner simply shows no path.
	}
}

/**
 * Writes `message` to the console and appends "{ISO time}Z {message}" to the update log.
 * Never rejects; resolves once the line is written (or has failed).
 */
export function logUpdate(message: string): Promise<void> {
	console.log(message);
	const line = `${new Date().toISOString()} ${message}\n`;
	pendingWrite = pendingWrite.then(() => appendToLog(line));
	return pendingWrite;
}

function errorMessage(error: unknown): string {
	return error instanceof Error ? error.message : String(error);
}

/** One full update check; every outcome ends in the settings store and the log. */
export async function runUpdateCheck(): Promise<void> {
	let unlisten: Unlisten | null = null;
	try {
		settingsStore.update((s) => ({ ...s, updateError: null }));
		unlisten = await onUpdateDownloadStarting((version) => {
			settingsStore.update((s) => ({ ...s, updateVersion: version, updateStatus: 'downloading' }));
		});
		try {
			await logUpdate('[updater] Checking for updates...');
			const outcome = await checkAndInstallUpdate();
			if (outcome?.status === 'installed') {
				const { version } = outcome;
				settingsStore.update((s) => ({ ...s, updateVersion: version }));
				await logUpdate(`[updater] Installed ${version}, relaunching...`);
				settingsStore.update((s) => ({ ...s, updateStatus: 'restarting' }));
				const bridge = getBridge();
				if (!bridge) throw new Error('Not running in the window shell');
				await bridge.process.relaunch();
			} else {
				await logUpdate('[updater] No update available');
			}
		} finally {
			unlisten();
		}
	} catch (error) {
		const message = errorMessage(error);
		await logUpdate(`[updater] Update failed: ${message}`);
		settingsStore.update((s) => ({ ...s, updateError: message, updateStatus: 'failed' }));
	}
}

let started = false;

/** Starts the check once per page start (in the shell only); later calls do nothing. */
export function startUpdateCheckOnce(): void {
	if (started || getBridge() === null) return;
	started = true;
	void runUpdateCheck();
}

/** Closes the failed banner. */
export function dismissUpdateBanner(): void {
	settingsStore.update((s) => ({ ...s, updateStatus: null, updateError: null }));
}
