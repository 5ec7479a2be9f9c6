import { afterEach, describe, expect, test, vi } from 'vitest';
import {
	ShellUnavailableError,
	checkAndInstallUpdate,
	getBackendUrl,
	inShell,
	onOpenSettings,
	onUpdateDownloadStarting,
	setMenuLocale,
	setSessionTitle,
	type ShellBridge,
	type ShellEvent
} from './bridge';

function installBridge(answer: unknown = null) {
	const handlers = new Map<string, (event: ShellEvent<unknown>) => void>();
	const unlisten = vi.fn();
	const bridge = {
		invoke: vi.fn(async () => answer),
		listen: vi.fn(async (event: string, handler: (event: ShellEvent<unknown>) => void) => {
			handlers.set(event, handler);
			return unlisten;
		})
	};
	vi.stubGlobal('window', { __BRISEL_SHELL__: bridge as unknown as ShellBridge });
	const emit = (event: string, payload: unknown) => handlers.get(event)?.({ event, payload });
	return { bridge, emit, unlisten };
}

afterEach(() => vi.unstubAllGlobals());

describe('native commands', () => {
	test.each([
		['get_backend_url', () => getBackendUrl(), undefined],
		['set_menu_locale', () => setMenuLocale('fr'), { locale: 'fr' }],
		['set_session_title', () => setSessionTitle('Dossier Martin'), { sessionName: 'Dossier Martin' }],
		['check_and_install_update', () => checkAndInstallUpdate(), undefined]
	])('%s', async (command, call, args) => {
		const { bridge } = installBridge();
		await call();
		expect(bridge.invoke).toHaveBeenCalledWith(command, args);
	});

	test('the update outcome and command failures come back as the shell gives them', async () => {
		const { bridge } = installBridge({ status: 'installed', version: '1.4.0' });
		await expect(checkAndInstallUpdate()).resolves.toEqual({ status: 'installed', version: '1.4.0' });
		bridge.invoke.mockRejectedValueOnce('signature mismatch');
		await expect(checkAndInstallUpdate()).rejects.toBe('signature mismatch');
	});
});

describe('events', () => {
	test('handlers get the payload; the returned function unlistens', async () => {
		const { emit, unlisten } = installBridge();
		const settings = vi.fn();
		const downloading = vi.fn();
		const stop = await onOpenSettings(settings);
		await onUpdateDownloadStarting(downloading);
		emit('open-settings', null);
		emit('update-download-starting', '1.4.0');
		expect(settings).toHaveBeenCalledTimes(1);
		expect(downloading).toHaveBeenCalledWith('1.4.0');
		stop();
		expect(unlisten).toHaveBeenCalled();
	});
});

test('outside the shell every call rejects and nothing is listened to', async () => {
	expect(inShell()).toBe(false);
	vi.stubGlobal('window', {});
	expect(inShell()).toBe(false);
	await expect(setMenuLocale('en')).rejects.toBeInstanceOf(ShellUnavailableError);
	await expect(onOpenSettings(() => {})).rejects.toBeInstanceOf(ShellUnavailableError);
});
