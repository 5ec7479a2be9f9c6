import { afterEach, describe, expect, test, vi } from 'vitest';
import type { ShellEvent } from '$lib/shell/bridge';

interface FakeShellOptions {
	/** What `check_and_install_update` does; it may emit events through `emit` first. */
	check: (emit: (event: string, payload: unknown) => void) => Promise<unknown>;
	appDataDir?: () => Promise<string>;
	writeTextFile?: (path: string, text: string, options: unknown) => Promise<void>;
}

/** A page start inside a fake shell; the update module and the settings store load fresh. */
async function startInShell({ check, appDataDir, writeTextFile }: FakeShellOptions) {
	vi.resetModules();
	const handlers = new Map<string, (event: ShellEvent<unknown>) => void>();
	const emit = (event: string, payload: unknown) => handlers.get(event)?.({ event, payload });
	const log: string[] = [];
	const unlisten = vi.fn(() => handlers.delete('update-download-starting'));
	const bridge = {
		invoke: vi.fn(async (command: string) => {
			if (command !== 'check_and_install_update') throw new Error(`unexpected ${command}`);
			return check(emit);
		}),
		listen: vi.fn(async (event: string, handler: (event: ShellEvent<unknown>) => void) => {
			handlers.set(event, handler);
			return unlisten;
		}),
		fs: {
			writeTextFile: vi.fn(
				writeTextFile ??
					(async (_path: string, text: string) => {
						log.push(text);
					})
			)
		},
		path: { appDataDir: vi.fn(appDataDir ?? (async () => '/Users/ana/Library/Application Support/fr.brisel.server/')) },
		process: { relaunch: vi.fn(async () => {}) }
	};
	vi.stubGlobal('window', { __BRISEL_SHELL__: bridge });
	const consoleLog = vi.spyOn(console, 'log').mockImplementation(() => {});
	const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
	const update = await import('./update');
	const { settingsStore } = await import('./settings');
	return { update, settingsStore, bridge, log, unlisten, consoleLog, consoleError, handlers };
}

afterEach(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

const LOG_LINE = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[updater\] .*\n$/;

describe('update check', () => {
	test('an installed update shows progress, is logged and relaunches the application', async () => {
		let statusDuringDownload: unknown;
		const shell = await startInShell({
			check: async (emit) => {
				emit('update-download-starting', '1.5.0');
				statusDuringDownload = { ...shell.settingsStore.value };
				return { status: 'installed', version: '1.5.0' };
			}
		});
		await shell.update.runUpdateCheck();

		expect(statusDuringDownload).toMatchObject({ updateStatus: 'downloading', updateVersion: '1.5.0' });
		expect(shell.settingsStore.value).toMatchObject({ updateStatus: 'restarting', updateVersion: '1.5.0', updateError: null });
		expect(shell.bridge.process.relaunch).toHaveBeenCalledOnce();
		expect(shell.log.map((line) => line.slice(25))).toEqual([
			'[updater] Checking for updates...\n',
			'[updater] Installed 1.5.0, relaunching...\n'
		]);
		shell.log.forEach((line) => expect(line).toMatch(LOG_LINE));
		expect(shell.bridge.fs.writeTextFile).toHaveBeenCalledWith('updater.log', expect.any(String), {
			baseDir: 'appData',
			append: true
		});
		expect(shell.consoleLog).toHaveBeenCalledWith('[updater] Installed 1.5.0, relaunching...');
		expect(shell.unlisten).toHaveBeenCalledOnce();
	});

	test('no update: logged, no banner, subscription removed', async () => {
		const shell = await startInShell({ check: async () => ({ status: 'no-update' }) });
		await shell.update.runUpdateCheck();
		expect(shell.log.map((line) => line.slice(25))).toEqual([
			'[updater] Checking for updates...\n',
			'[updater] No update available\n'
		]);
		expect(shell.settingsStore.value.updateStatus).toBeNull();
		expect(shell.bridge.process.relaunch).not.toHaveBeenCalled();
		expect(shell.unlisten).toHaveBeenCalledOnce();
	});

	test.each([
		['a rejected command (the shell gives a text)', () => Promise.reject('signature mismatch'), 'signature mismatch'],
		['an Error', () => Promise.reject(new Error('disk full')), 'disk full']
	])('failure by %s: failed banner with the message and the log path', async (_case, check, message) => {
		const shell = await startInShell({ check });
		await shell.update.runUpdateCheck();
		expect(shell.settingsStore.value).toMatchObject({
			updateStatus: 'failed',
			updateError: message,
			updateLogPath: '/Users/ana/Library/Application Support/fr.brisel.server/updater.log'
		});
		expect(shell.log.at(-1)?.slice(25)).toBe(`[updater] Update failed: ${message}\n`);
		expect(shell.unlisten).toHaveBeenCalledOnce();
		expect(shell.bridge.path.appDataDir).toHaveBeenCalledOnce();
	});

	test('a failing relaunch ends in the failed banner too', async () => {
		const shell = await startInShell({ check: async () => ({ status: 'installed', version: '2.0.0' }) });
		shell.bridge.process.relaunch.mockRejectedValueOnce('relaunch refused');
		await shell.update.runUpdateCheck();
		expect(shell.settingsStore.value).toMatchObject({ updateStatus: 'failed', updateVersion: '2.0.0', updateError: 'relaunch refused' });
	});

	test('a failing log write goes to the console only, and the check goes on', async () => {
		const shell = await startInShell({
			check: async () => Promise.reject('offline'),
			writeTextFile: async () => {
				throw new Error('read-only volume');
			}
		});
		await shell.update.runUpdateCheck();
		expect(shell.consoleError).toHaveBeenCalledWith('[updater] log write failed', new Error('read-only volume'));
		expect(shell.settingsStore.value).toMatchObject({ updateStatus: 'failed', updateError: 'offline', updateLogPath: null });
	});

	test('an unreadable application-data directory leaves the log path unset', async () => {
		const shell = await startInShell({
			check: async () => Promise.reject('offline'),
			appDataDir: async () => Promise.reject('no such directory')
		});
		await shell.update.runUpdateCheck();
		expect(shell.settingsStore.value).toMatchObject({ updateStatus: 'failed', updateLogPath: null });
		expect(shell.log).toHaveLength(2);
	});

	test('the check runs at most once per page start', async () => {
		const shell = await startInShell({ check: async () => ({ status: 'no-update' }) });
		shell.update.startUpdateCheckOnce();
		shell.update.startUpdateCheckOnce();
		await vi.waitFor(() => expect(shell.log).toHaveLength(2));
		expect(shell.bridge.invoke).toHaveBeenCalledOnce();
	});

	test('dismissing the banner clears status and error', async () => {
		const shell = await startInShell({ check: async () => Promise.reject('offline') });
		await shell.update.runUpdateCheck();
		shell.update.dismissUpdateBanner();
		expect(shell.settingsStore.value).toMatchObject({ updateStatus: null, updateError: null });
	});
});
