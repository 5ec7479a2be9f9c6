/**
 * The deanonymize panel: free text turned back into clear text (or clear text anonymized), and
 * office files deanonymized one after the other by the document runner.
 *
 * The runner takes a new generation for every run; cancelling moves the generation on, so a run
 * that finds itself outdated at its next step stops without touching the status. Files already
 * saved stay saved; the others are not sent.
 */
import { get, writable } from 'svelte/store';
import {
	api as defaultApi,
	ApiError,
	saveDialogFilters,
	type ApiClient,
	type ReturnedFile,
	type SessionId
} from '$lib/api';
import { getBridge } from '$lib/shell/bridge';
import { downloadBlob } from '$lib/workspace/download';

export type DeanonPanel = 'deanonymize';
export type DeanonMode = 'deanonymize' | 'anonymize';

export type DocumentStatus =
	| { kind: 'idle' }
	| { kind: 'busy' }
	| { kind: 'done'; name: string }
	| { kind: 'error'; reason: 'unsupported' | 'failed'; name: string; notProcessed: number };

export interface DeanonState {
	activePanel: DeanonPanel | null;
	mode: DeanonMode;
	deanonInput: string;
	deanonResult: string;
	documentStatus: DocumentStatus;
}

const IDLE: DocumentStatus = { kind: 'idle' };

const initial: DeanonState = {
	activePanel: null,
	mode: 'deanonymize',
	deanonInput: '',
	deanonResult: '',
	documentStatus: IDLE
};

/**
 * Saves a file the backend returned. In the shell: the native save dialog, then the bytes through
 * the file facility; a cancelled dialog means not saved (false). Outside: a browser download,
 * which counts as saved.
 */
export async function saveReturnedFile({ blob, filename }: ReturnedFile): Promise<boolean> {
	const bridge = getBridge();
	if (!bridge) {
		downloadBlob(blob, filename);
		return true;
	}
	const path = await bridge.dialog.save({ defaultPath: filename, filters: saveDialogFilters(filename) });
	if (path === null) return false;
	await bridge.fs.writeFile(path, new Uint8Array(await blob.arrayBuffer()));
	return true;
}

export interface DeanonDeps {
	api: Pick<ApiClient, 'deanonymizeText' | 'anonymizeText' | 'deanonymizeDocument'>;
	save(file: ReturnedFile): Promise<boolean>;
}

export function createDeanonStore(deps: DeanonDeps = { api: defaultApi, save: saveReturnedFile }) {
	const { api, save } = deps;
	const state = writable<DeanonState>({ ...initial });
	let generation = 0;

	const setStatus = (documentStatus: DocumentStatus) => state.update((s) => ({ ...s, documentStatus }));

	/** Outdates the run in flight and returns the status to idle. */
	function cancel(): void {
		generation++;
		setStatus(IDLE);
	}

	const store = {
		subscribe: state.subscribe,

		/** Closes `panel` when it is the active one, else makes it active. */
		toggle(panel: DeanonPanel = 'deanonymize'): void {
			if (get(state).activePanel === panel) store.close();
			else state.update((s) => ({ ...s, activePanel: panel }));
		},

		close(): void {
			cancel();
			state.update((s) => ({ ...s, activePanel: null }));
		},

		toggleMode(): void {
			cancel();
			state.update((s) => ({
				...s,
				mode: s.mode === 'deanonymize' ? 'anonymize' : 'deanonymize',
				deanonResult: ''
			}));
		},

		setInput(text: string): void {
			state.update((s) => ({ ...s, deanonInput: text }));
		},

		/** Sends the input as typed; a failure shows as "Error: …" in the result. */
		async deanonymize(sessionId: SessionId): Promise<void> {
			const { deanonInput: text, mode } = get(state);
			if (text.trim() === '') return;
			let result: string;
			try {
				const call = mode === 'deanonymize' ? api.deanonymizeText : api.anonymizeText;
				result = (await call(sessionId, text)).result;
			} catch (error) {
				result = `Error: ${String(error)}`;
			}
			state.update((s) => ({ ...s, deanonResult: result }));
		},

		/** Deanonymizes the files in order, saving each answer; the first failure ends the run. */
		async deanonymizeDocuments(sessionId: SessionId, files: File[]): Promise<void> {
			if (get(state).documentStatus.kind === 'busy' || files.length === 0) return;
			const mine = ++generation;
			const outdated = () => mine !== generation;
			setStatus({ kind: 'busy' });
			let final: DocumentStatus = IDLE;
			for (const [index, file] of files.entries()) {
				try {
					const returned = await api.deanonymizeDocument(sessionId, file);
					if (outdated()) return;
					const saved = await save(returned);
					if (outdated()) return;
					if (saved) final = { kind: 'done', name: returned.filename };
				} catch (error) {
					if (outdated()) return;
					const unsupported = error instanceof ApiError && error.status === 415;
					setStatus({
						kind: 'error',
						reason: unsupported ? 'unsupported' : 'failed',
						name: file.name,
						notProcessed: files.length - index - 1
					});
					return;
				}
			}
			setStatus(final);
		},

		/** Empties input and result, cancels a run and closes the panel. */
		clearDeanon(): void {
			cancel();
			state.update((s) => ({ ...s, deanonInput: '', deanonResult: '', activePanel: null }));
		}
	};
	return store;
}

export type DeanonStore = ReturnType<typeof createDeanonStore>;

export const deanonStore = createDeanonStore();
