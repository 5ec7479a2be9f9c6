/**
 * A fake window shell for browser tests: it puts `window.__BRISEL_SHELL__` on the page before
 * any of the page's scripts run, records every call, and answers from a script the test sets.
 *
 * Inside the page the fake's controls live on `window.__fakeShell`; tests use the `FakeShell`
 * handle below, which reaches them through `page.evaluate`.
 */

import type { Page } from '@playwright/test';

export interface FakeShellOptions {
	/** Answer of `check_and_install_update`: an object, or { reject: text } to fail. */
	update?: { status: string; version?: string } | { reject: string };
	/** Payload sent as "update-download-starting" before the update answers, if set. */
	updateDownloadStarting?: string;
	/** Milliseconds before `check_and_install_update` answers. */
	updateDelayMs?: number;
	/** Answers of the question dialog, used in order; true (yes) when used up. */
	askAnswers?: boolean[];
	/** Answers of the save dialog, used in order; "/home/user/Downloads/{defaultPath}" when used up. */
	saveAnswers?: (string | null)[];
	/** Files the page can read (dropped files): path → text content. Other paths fail. */
	files?: Record<string, string>;
	appDataDir?: string;
	/** Make appending to updater.log fail. */
	failAppend?: boolean;
}

export interface ShellCall {
	op: string;
	args: unknown[];
}

/** Runs in the page: builds the fake bridge. Must not use anything from this module's scope. */
function installFakeShell(options: FakeShellOptions): void {
	type Handler = (event: { event: string; payload: unknown }) => void;
	const calls: { op: string; args: unknown[] }[] = [];
	const listeners = new Map<string, Set<Handler>>();
	const dragDrop = new Set<(event: unknown) => void>();
	const written: Record<string, number[]> = {};
	const textFiles: Record<string, string> = {};
	const askAnswers = [...(options.askAnswers ?? [])];
	const saveAnswers = [...(options.saveAnswers ?? [])];
	const record = (op: string, ...args: unknown[]) => calls.push({ op, args: JSON.parse(JSON.stringify(args ?? [])) });
	const emit = (event: string, payload: unknown) => {
		for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
	};
	const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

	const bridge = {
		async invoke(command: string, args?: Record<string, unknown>) {
			record('invoke', command, args ?? null);
			if (command === 'check_and_install_update') {
				if (options.updateDelayMs) await sleep(options.updateDelayMs);
				if (options.updateDownloadStarting !== undefined) emit('update-download-starting', options.updateDownloadStarting);
				const answer = options.update ?? { status: 'no-update' };
				if ('reject' in answer) throw answer.reject;
				return answer;
			}
			if (command === 'get_backend_url') return 'http://127.0.0.1:8741';
			if (command === 'set_menu_locale' || command === 'set_session_title') return null;
			throw `command ${command} not found`;
		},
		async listen(event: string, handler: Handler) {
			record('listen', event);
			if (!listeners.has(event)) listeners.set(event, new Set());
			listeners.get(event)!.add(handler);
			return () => {
				record('unlisten', event);
				listeners.get(event)?.delete(handler);
			};
		},
		dialog: {
			async ask(message: string, opts?: unknown) {
				record('dialog.ask', message, opts ?? null);
				return askAnswers.length ? askAnswers.shift()! : true;
			},
			async message(message: string, opts?: unknown) {
				record('dialog.message', message, opts ?? null);
			},
			async save(opts?: { defaultPath?: string }) {
				record('dialog.save', opts ?? null);
				if (saveAnswers.length) return saveAnswers.shift()!;
				return `/home/user/Downloads/${opts?.defaultPath ?? 'file'}`;
			}
		},
		fs: {
			async readFile(path: string) {
				record('fs.readFile', path);
				const text = options.files?.[path];
				if (text === undefined) throw `failed to read ${path}`;
				return new TextEncoder().encode(text);
			},
			async writeFile(path: string, data: Uint8Array) {
				record('fs.writeFile', path, data.length);
				written[path] = Array.from(data);
			},
			async writeTextFile(path: string, text: string, opts?: { baseDir?: string; append?: boolean }) {
				record('fs.writeTextFile', path, text, opts ?? null);
				if (options.failAppend) throw 'disk full';
				const key = `${opts?.baseDir ?? ''}:${path}`;
				textFiles[key] = (opts?.append ? (textFiles[key] ?? '') : '') + text;
			}
		},
		path: {
			async appDataDir() {
				record('path.appDataDir');
				return options.appDataDir ?? '/home/user/.local/share/fr.brisel.server/';
			}
		},
		process: {
			async relaunch() {
				record('process.relaunch');
			}
		},
		window: {
			async onDragDropEvent(handler: (event: unknown) => void) {
				record('window.onDragDropEvent');
				dragDrop.add(handler);
				return () => dragDrop.delete(handler);
			}
		}
	};

	Object.assign(window, {
		__BRISEL_SHELL__: bridge,
		__fakeShell: {
			calls,
			written,
			textFiles,
			emit,
			dragDrop: (event: unknown) => {
				for (const handler of [...dragDrop]) handler(event);
			},
			listenerCount: (event: string) => listeners.get(event)?.size ?? 0
		}
	});
}

/** Installs the fake on every document the page loads from now on. */
export async function installShell(page: Page, options: FakeShellOptions = {}): Promise<FakeShell> {
	await page.addInitScript(installFakeShell, options);
	return new FakeShell(page);
}

/** The test's handle on the fake inside the page. */
export class FakeShell {
	constructor(private readonly page: Page) {}

	/** Every recorded call, optionally only those of one operation (e.g. "dialog.save"). */
	async calls(op?: string): Promise<ShellCall[]> {
		const all = await this.page.evaluate(() => (window as any).__fakeShell.calls as ShellCall[]);
		return op ? all.filter((c) => c.op === op) : all;
	}

	/** Calls of `invoke` for one command. */
	async invoked(command: string): Promise<ShellCall[]> {
		return (await this.calls('invoke')).filter((c) => c.args[0] === command);
	}

	/** Sends a program event to the page's listeners. */
	async emit(event: string, payload: unknown = null): Promise<void> {
		await this.page.evaluate(([e, p]) => (window as any).__fakeShell.emit(e, p), [event, payload] as const);
	}

	/** Fires a native drag-and-drop event on the window. */
	async dragDrop(event: unknown): Promise<void> {
		await this.page.evaluate((e) => (window as any).__fakeShell.dragDrop(e), event);
	}

	/** Bytes written through the file facility, by path. */
	async written(): Promise<Record<string, number[]>> {
		return this.page.evaluate(() => ({ ...(window as any).__fakeShell.written }));
	}

	/** Text files written (appended) through the file facility, keyed "{baseDir}:{path}". */
	async textFiles(): Promise<Record<string, string>> {
		return this.page.evaluate(() => ({ ...(window as any).__fakeShell.textFiles }));
	}

	async listenerCount(event: string): Promise<number> {
		return this.page.evaluate((e) => (window as any).__fakeShell.listenerCount(e), event);
	}
}
