/**
 * The page bridge: what the window shell injects into a page it shows, and typed access to the
 * program's native commands and events.
 *
 * The shell puts one object on the window, `window.__BRISEL_SHELL__`. Its presence is the only
 * test of "running in the shell"; the build mode (desktop or web) has nothing to do with it.
 * Outside the shell every call below rejects with `ShellUnavailableError`, and callers fall back
 * to the browser's own means (or ignore the failure, where that is the rule).
 *
 * Native commands answer with their value (or null) and fail with the error's text, so a
 * rejected `invoke` usually carries a string, not an Error.
 */

/** Removes a listener that `listen` or `onDragDropEvent` installed. */
export type Unlisten = () => void;

export interface ShellEvent<T> {
	event: string;
	payload: T;
}

export type DialogKind = 'info' | 'warning' | 'error';

export interface DialogOptions {
	title?: string;
	kind?: DialogKind;
}

/** One entry of a save dialog's file-type list, e.g. { name: 'PDF file', extensions: ['pdf'] }. */
export interface DialogFilter {
	name: string;
	extensions: string[];
}

export interface SaveDialogOptions {
	defaultPath?: string;
	filters?: DialogFilter[];
}

/** Directories the file calls can be relative to. Only the application-data one is granted. */
export type BaseDirectory = 'appData';

export interface WriteTextFileOptions {
	baseDir?: BaseDirectory;
	/** Append to the file instead of replacing it; the file is created when missing. */
	append?: boolean;
}

/** The main window's native drag-and-drop, seen by every drop zone of the page. */
export type DragDropEvent =
	| { type: 'enter'; paths: string[]; position: { x: number; y: number } }
	| { type: 'over'; position: { x: number; y: number } }
	| { type: 'drop'; paths: string[]; position: { x: number; y: number } }
	| { type: 'leave' };

export interface ShellBridge {
	/** Runs a native command of the program. */
	invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
	/** Listens to an event that the program sends to its pages. */
	listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<Unlisten>;

	dialog: {
		/** A question with yes and no; resolves to true for yes. */
		ask(message: string, options?: DialogOptions): Promise<boolean>;
		/** A message box with one button. */
		message(message: string, options?: DialogOptions): Promise<void>;
		/** The native save dialog; resolves to the chosen path, or null when cancelled. */
		save(options?: SaveDialogOptions): Promise<string | null>;
	};

	fs: {
		/** Reads a whole file, such as one dropped on the window. */
		readFile(path: string): Promise<Uint8Array>;
		/** Writes bytes to a path the user chose in a save dialog. */
		writeFile(path: string, data: Uint8Array): Promise<void>;
		writeTextFile(path: string, text: string, options?: WriteTextFileOptions): Promise<void>;
	};

	path: {
		/** Absolute path of the application-data directory. */
		appDataDir(): Promise<string>;
	};

	process: {
		/** Restarts the application (after an installed update). */
		relaunch(): Promise<void>;
	};

	window: {
		onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<Unlisten>;
	};
}

export class ShellUnavailableError extends Error {
	constructor() {
		super('Not running in the window shell');
		this.name = 'ShellUnavailableError';
	}
}

/** The injected bridge, or null outside the shell. */
export function getBridge(): ShellBridge | null {
	if (typeof window === 'undefined') return null;
	return window.__BRISEL_SHELL__ ?? null;
}

/** True when the page runs inside the window shell. */
export function inShell(): boolean {
	return getBridge() !== null;
}

function bridgeOrThrow(): ShellBridge {
	const bridge = getBridge();
	if (!bridge) throw new ShellUnavailableError();
	return bridge;
}

async function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
	return bridgeOrThrow().invoke<T>(command, args);
}

async function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
	return bridgeOrThrow().listen<T>(event, (e) => handler(e.payload));
}

// ---- Native commands -------------------------------------------------------------------------

/** The backend's address as the program knows it, "http://127.0.0.1:8741". */
export function getBackendUrl(): Promise<string> {
	return invoke<string>('get_backend_url');
}

/** Rebuilds the application menu in the page's language ("en" or "fr"). */
export async function setMenuLocale(locale: string): Promise<void> {
	await invoke<null>('set_menu_locale', { locale });
}

/** Sets the main window's title to "Brisel — {sessionName}". */
export async function setSessionTitle(sessionName: string): Promise<void> {
	await invoke<null>('set_session_title', { sessionName });
}

export type UpdateOutcome = { status: 'no-update' } | { status: 'installed'; version: string };

/** Checks for an update and installs it; rejects with the failure's text. */
export function checkAndInstallUpdate(): Promise<UpdateOutcome> {
	return invoke<UpdateOutcome>('check_and_install_update');
}

// ---- Events ----------------------------------------------------------------------------------

/** The application menu's Settings item. */
export function onOpenSettings(handler: () => void): Promise<Unlisten> {
	return listen<null>('open-settings', () => handler());
}

/** Sent by the update command just before it downloads; the payload is the new version. */
export function onUpdateDownloadStarting(handler: (version: string) => void): Promise<Unlisten> {
	return listen<string>('update-download-starting', handler);
}
