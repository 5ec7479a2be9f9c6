/**
 * Exporting anonymized documents: what the export menu may target, and the export run itself.
 * The run's side effects (backend, shell, browser download, the control's state) come in as
 * arguments so that its decisions can be tested on their own.
 */
import {
	fallbackExportName,
	filenameFromContentDisposition,
	sameExtension,
	saveDialogFilters,
	type ApiClient,
	type Document,
	type ExportFormat,
	type SessionId
} from '$lib/api';
import type { MessageKey } from '$lib/i18n';
import type { SaveDialogOptions } from '$lib/shell/bridge';

export const PROGRESS_POLL_MS = 750;
export const FAILURE_SHOWN_MS = 8000;

export type ExportTarget =
	| { kind: 'session' }
	| { kind: 'document'; documentId: string }
	| { kind: 'blocked'; reason: MessageKey };

/** What an export would cover, given the whole-session box and the selected document. */
export function exportTarget(wholeSession: boolean, selected: Document | null): ExportTarget {
	if (wholeSession) return { kind: 'session' };
	if (!selected) return { kind: 'blocked', reason: 'topbar.exportNoCurrentDocument' };
	if (selected.status === 'error') return { kind: 'blocked', reason: 'topbar.exportCurrentFailed' };
	if (selected.status !== 'done') return { kind: 'blocked', reason: 'topbar.exportCurrentNotReady' };
	return { kind: 'document', documentId: selected.id };
}

/** The whole-session box may be unticked only when that leaves a document to export, so the
 * target never becomes blocked by unticking it. */
export function wholeSessionLocked(wholeSession: boolean, selected: Document | null): boolean {
	return wholeSession && selected?.status !== 'done';
}

/** "{session name}_anonymized.zip", the name of a whole-session export. */
export function sessionExportName(sessionName: string | null | undefined): string {
	return `${sessionName || 'export'}_anonymized.zip`;
}

/** The window shell's save dialog and file writing. */
export interface ExportShell {
	save(options: SaveDialogOptions): Promise<string | null>;
	writeFile(path: string, data: Uint8Array): Promise<void>;
}

export interface ExportDeps {
	api: Pick<ApiClient, 'getExportName' | 'getExportProgress' | 'fetchExport'>;
	/** Null outside the shell: the file then goes to the browser as a download. */
	shell: ExportShell | null;
	download(blob: Blob, name: string): void;
}

/** How the run reports to the export control. */
export interface ExportHooks {
	/** The export is under way: show the spinner, hide an earlier failure, no progress yet. */
	started(): void;
	progress(done: number, total: number): void;
	/** The run is over, whatever its outcome. */
	finished(): void;
	/** Show the failure text (the error is already on the console). */
	failed(): void;
}

export interface ExportJob {
	session: { id: SessionId; name: string };
	format: ExportFormat;
	/** A single document; absent for the whole session. */
	documentId?: string;
}

export type ExportOutcome = 'saved' | 'downloaded' | 'cancelled' | 'failed';

async function askPath(shell: ExportShell, name: string): Promise<string | null> {
	return shell.save({ defaultPath: name, filters: saveDialogFilters(name) });
}

/** Runs one export. The caller makes sure that only one runs at a time. */
export async function runExport(job: ExportJob, deps: ExportDeps, hooks: ExportHooks): Promise<ExportOutcome> {
	const { session, format, documentId } = job;
	const { api, shell } = deps;
	const wholeSession = documentId === undefined;

	// The name, known before the build for a whole session; for one document the shell asks the
	// backend so that the location can be chosen while the export is built.
	let upFrontName: string | null = wholeSession ? sessionExportName(session.name) : null;
	if (!wholeSession && shell) {
		try {
			upFrontName = (await api.getExportName(session.id, format, documentId)).filename;
		} catch (error) {
			console.warn('Export name unavailable, asking after the build:', error);
		}
	}

	let path: string | null = null;
	if (shell && upFrontName) {
		try {
			path = await askPath(shell, upFrontName);
		} catch (error) {
			console.error(error);
			hooks.failed();
			return 'failed';
		}
		if (path === null) return 'cancelled';
	}

	hooks.started();
	let running = true;
	const poll = setInterval(() => {
		api.getExportProgress(session.id).then(
			(progress) => {
				if (running && progress.status === 'running' && progress.total) {
					hooks.progress(progress.done ?? 0, progress.total);
				}
			},
			() => {
				// A missed progress answer only delays the counter.
			}
		);
	}, PROGRESS_POLL_MS);

	try {
		const answer = await api.fetchExport(session.id, format, documentId);
		const finalName = wholeSession
			? (upFrontName as string)
			: (filenameFromContentDisposition(answer.contentDisposition) ?? fallbackExportName(answer.contentType, format));
		if (!shell) {
			deps.download(answer.blob, finalName);
			return 'downloaded';
		}
		// The backend may build another format than it announced (a PDF for a scanned .docx):
		// the location chosen for the announced name would then carry the wrong extension.
		if (path !== null && upFrontName !== null && !sameExtension(finalName, upFrontName)) path = null;
		if (path === null) {
			path = await askPath(shell, finalName);
			if (path === null) return 'cancelled';
		}
		await shell.writeFile(path, new Uint8Array(await answer.blob.arrayBuffer()));
		return 'saved';
	} catch (error) {
		console.error('Export failed:', error);
		hooks.failed();
		return 'failed';
	} finally {
		running = false;
		clearInterval(poll);
		hooks.finished();
	}
}
