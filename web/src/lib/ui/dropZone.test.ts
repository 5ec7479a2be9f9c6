import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DragDropEvent, ShellBridge } from '$lib/shell/bridge';
import { dropZone, type DropZoneOptions } from './dropZone';

/** A shell whose files are `files` (path → text; others fail to read) and whose window drag
 * events the test fires by hand. */
function fakeShell(files: Record<string, string>) {
	let handler: ((event: DragDropEvent) => void) | null = null;
	const unlisten = vi.fn();
	let release: () => void = () => {};
	const gate = new Promise<void>((resolve) => (release = resolve));
	let gated = false;
	const bridge = {
		window: {
			onDragDropEvent: vi.fn(async (h: (event: DragDropEvent) => void) => {
				handler = h;
				return unlisten;
			})
		},
		fs: {
			readFile: vi.fn(async (path: string) => {
				if (gated) await gate;
				if (!(path in files)) throw new Error('no such file');
				return new TextEncoder().encode(files[path]);
			})
		}
	};
	vi.stubGlobal('window', { __BRISEL_SHELL__: bridge as unknown as ShellBridge });
	return {
		fire: (event: DragDropEvent) => handler?.(event),
		unlisten,
		/** Holds every read until `release` is called. */
		holdReads() {
			gated = true;
			return () => release();
		}
	};
}

function zoneOptions(accepting = true) {
	return {
		hover: vi.fn(),
		drop: vi.fn<(files: File[]) => void>(),
		accepts: vi.fn(() => accepting)
	} satisfies DropZoneOptions;
}

const at = { x: 10, y: 10 };
const node = {} as HTMLElement;

afterEach(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

describe('drop zone in the shell', () => {
	it('reads the dropped paths into files named after their last component, skipping unreadable ones', async () => {
		const shell = fakeShell({ '/Users/me/a.pdf': 'A', 'C:\\docs\\b.docx': 'BB' });
		const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		const options = zoneOptions();
		dropZone(node, options);
		await Promise.resolve();

		shell.fire({ type: 'enter', paths: ['/Users/me/a.pdf'], position: at });
		expect(options.hover).toHaveBeenLastCalledWith(true);
		shell.fire({ type: 'leave' });
		expect(options.hover).toHaveBeenLastCalledWith(false);

		shell.fire({ type: 'drop', paths: ['/Users/me/a.pdf', '/gone.txt', 'C:\\docs\\b.docx'], position: at });
		await vi.waitFor(() => expect(options.drop).toHaveBeenCalledTimes(1));
		const files = options.drop.mock.calls[0][0];
		expect(files.map((f) => f.name)).toEqual(['a.pdf', 'b.docx']);
		expect(await files[1].text()).toBe('BB');
		expect(errors).toHaveBeenCalledWith('Failed to read dropped file: /gone.txt');
	});

	it.each([
		['files are not accepted', false, ['/a.pdf']],
		['nothing could be read', true, ['/missing.pdf']],
		['the drop has no paths', true, []]
	])('drops nothing when %s', async (_case, accepting, paths) => {
		const shell = fakeShell({ '/a.pdf': 'A' });
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const options = zoneOptions(accepting);
		dropZone(node, options);
		await Promise.resolve();
		shell.fire({ type: 'drop', paths, position: at });
		await new Promise((resolve) => setTimeout(resolve, 10));
		expect(options.hover).toHaveBeenLastCalledWith(false);
		expect(options.drop).not.toHaveBeenCalled();
	});

	it('drops nothing when the zone was removed while the files were read', async () => {
		const shell = fakeShell({ '/a.pdf': 'A' });
		const release = shell.holdReads();
		const options = zoneOptions();
		const zone = dropZone(node, options);
		await Promise.resolve();
		shell.fire({ type: 'drop', paths: ['/a.pdf'], position: at });
		zone?.destroy?.();
		expect(shell.unlisten).toHaveBeenCalled();
		release();
		await new Promise((resolve) => setTimeout(resolve, 10));
		expect(options.drop).not.toHaveBeenCalled();
	});
});
