import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ShellBridge } from '$lib/shell/bridge';
import { alert, confirm, confirmRemoval } from './dialogs';

/** A window with the browser's boxes and, when given, the shell's dialog facility. */
function fakeWindow(answer: boolean, dialog?: Partial<ShellBridge['dialog']>) {
	const win = {
		confirm: vi.fn(() => answer),
		alert: vi.fn(),
		__BRISEL_SHELL__: dialog ? ({ dialog } as unknown as ShellBridge) : undefined
	};
	vi.stubGlobal('window', win);
	return win;
}

afterEach(() => {
	vi.unstubAllGlobals();
});

describe('dialogs outside the shell', () => {
	it.each([
		['with a title', 'Delete session', 'Delete "A"?', 'Delete session\n\nDelete "A"?'],
		['without a title', undefined, 'Delete "A"?', 'Delete "A"?']
	])('composes the browser box %s', async (_case, title, message, shown) => {
		const win = fakeWindow(false);
		expect(await confirm(message, title, true)).toBe(false);
		await alert(message, title);
		expect(win.confirm).toHaveBeenCalledWith(shown);
		expect(win.alert).toHaveBeenCalledWith(shown);
	});
});

describe('dialogs in the shell', () => {
	it('asks through the native question dialog, of kind warning only for danger', async () => {
		const ask = vi.fn(async () => true);
		const win = fakeWindow(false, { ask });
		expect(await confirm('Remove "a.pdf"?', 'Remove document', true)).toBe(true);
		expect(await confirm('Proceed?', 'Title')).toBe(true);
		expect(ask.mock.calls).toEqual([
			['Remove "a.pdf"?', { title: 'Remove document', kind: 'warning' }],
			['Proceed?', { title: 'Title', kind: 'info' }]
		]);
		expect(win.confirm).not.toHaveBeenCalled();
	});

	it('shows failures in the native message dialog of kind error', async () => {
		const message = vi.fn(async () => undefined);
		const win = fakeWindow(false, { message });
		await alert('Could not delete', 'Delete session');
		expect(message).toHaveBeenCalledWith('Could not delete', { title: 'Delete session', kind: 'error' });
		expect(win.alert).not.toHaveBeenCalled();
	});
});

describe('confirmRemoval', () => {
	it.each([
		['no: nothing is removed', false, null, []],
		['yes: removed, no failure box', true, null, []],
		['yes, failing with an Error: its message in the box', true, new Error('API 500: boom'), ['Failed: API 500: boom']],
		['yes, failing with a text: the text in the box', true, 'offline', ['Failed: offline']]
	])('%s', async (_case, answer, failure, boxes) => {
		const win = fakeWindow(answer as boolean);
		const remove = vi.fn(async () => {
			if (failure) throw failure;
		});
		await confirmRemoval({ question: 'Remove?', title: 'Remove', remove, failure: (m) => `Failed: ${m}` });
		expect(remove).toHaveBeenCalledTimes(answer ? 1 : 0);
		expect(win.alert.mock.calls).toEqual((boxes as string[]).map((b) => [`Remove\n\n${b}`]));
	});
});
