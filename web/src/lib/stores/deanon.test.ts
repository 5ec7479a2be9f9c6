import { describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { ApiError, NetworkError, type ReturnedFile } from '$lib/api';
import { createDeanonStore, type DeanonDeps } from './deanon';

const file = (name: string) => new File(['x'], name);

/** A promise the test settles when it wants. */
function deferred<T>() {
	let resolve!: (value: T) => void;
	const promise = new Promise<T>((res) => (resolve = res));
	return { promise, resolve };
}

/** A backend that deanonymizes each file by name ("{name}" → "clear-{name}"), or fails as told. */
function fakeDeps(failures: Record<string, unknown> = {}, saveAnswers: boolean[] = []) {
	const sent: string[] = [];
	const saved: string[] = [];
	const deps: DeanonDeps = {
		api: {
			deanonymizeText: async (_s, text) => ({ result: `clear:${text}` }),
			anonymizeText: async (_s, text) => ({ result: `anon:${text}` }),
			deanonymizeDocument: async (_s, f) => {
				sent.push(f.name);
				if (f.name in failures) throw failures[f.name];
				return { blob: new Blob(['y']), filename: `clear-${f.name}` };
			}
		},
		save: async (returned: ReturnedFile) => {
			const answer = saveAnswers.length > 0 ? saveAnswers.shift()! : true;
			if (answer) saved.push(returned.filename);
			return answer;
		}
	};
	return { deps, sent, saved };
}

describe('document runner', () => {
	it('stops at a refused file: unsupported for 415, its own name, the files after it not sent', async () => {
		const { deps, sent, saved } = fakeDeps({ 'b.pdf': new ApiError(415, 'Unsupported', 'API 415: Unsupported') });
		const store = createDeanonStore(deps);
		await store.deanonymizeDocuments(1, [file('a.docx'), file('b.pdf'), file('c.txt')]);
		expect(get(store).documentStatus).toEqual({ kind: 'error', reason: 'unsupported', name: 'b.pdf', notProcessed: 1 });
		expect(sent).toEqual(['a.docx', 'b.pdf']);
		expect(saved).toEqual(['clear-a.docx']);
	});

	it.each([
		['a server error', new ApiError(500, 'boom', 'API 500: boom')],
		['a network failure', new NetworkError(new TypeError('Failed to fetch'))]
	])('any other failure (%s) is "failed"', async (_, failure) => {
		const { deps } = fakeDeps({ 'z.docx': failure });
		const store = createDeanonStore(deps);
		await store.deanonymizeDocuments(1, [file('z.docx')]);
		expect(get(store).documentStatus).toEqual({ kind: 'error', reason: 'failed', name: 'z.docx', notProcessed: 0 });
	});

	it('done names the last file saved; a cancelled save dialog counts as not saved and the run goes on', async () => {
		const { deps, sent } = fakeDeps({}, [true, false]);
		const store = createDeanonStore(deps);
		await store.deanonymizeDocuments(1, [file('a.docx'), file('b.docx')]);
		expect(sent).toEqual(['a.docx', 'b.docx']);
		expect(get(store).documentStatus).toEqual({ kind: 'done', name: 'clear-a.docx' });

		const onlyCancelled = createDeanonStore(fakeDeps({}, [false]).deps);
		await onlyCancelled.deanonymizeDocuments(1, [file('a.docx')]);
		expect(get(onlyCancelled).documentStatus).toEqual({ kind: 'idle' });
	});

	it('a cancelled run stops at its next step, leaves the status idle and sends nothing more', async () => {
		const answer = deferred<ReturnedFile>();
		const { deps, saved } = fakeDeps();
		const sent: string[] = [];
		deps.api.deanonymizeDocument = (_s, f) => {
			sent.push(f.name);
			return answer.promise;
		};
		const store = createDeanonStore(deps);
		const run = store.deanonymizeDocuments(1, [file('a.docx'), file('b.docx')]);
		expect(get(store).documentStatus).toEqual({ kind: 'busy' });
		// A second run while busy is refused.
		await store.deanonymizeDocuments(1, [file('other.docx')]);
		expect(sent).toEqual(['a.docx']);

		store.toggleMode();
		expect(get(store)).toMatchObject({ mode: 'anonymize', documentStatus: { kind: 'idle' } });
		answer.resolve({ blob: new Blob(['y']), filename: 'clear-a.docx' });
		await run;
		expect(get(store).documentStatus).toEqual({ kind: 'idle' });
		expect(saved).toEqual([]);
		expect(sent).toEqual(['a.docx']);
	});

	it('cancelling while the save dialog is open stops before the next file', async () => {
		const dialog = deferred<boolean>();
		const { deps, sent } = fakeDeps();
		deps.save = () => dialog.promise;
		const store = createDeanonStore(deps);
		store.toggle();
		const run = store.deanonymizeDocuments(1, [file('a.docx'), file('b.docx')]);
		await vi.waitFor(() => expect(sent).toEqual(['a.docx']));
		store.close();
		dialog.resolve(true);
		await run;
		expect(sent).toEqual(['a.docx']);
		expect(get(store)).toMatchObject({ activePanel: null, documentStatus: { kind: 'idle' } });
	});
});

describe('text tools', () => {
	it('sends the text as typed to the mode’s endpoint, shows failures as "Error: …", ignores blank input', async () => {
		const { deps } = fakeDeps();
		const store = createDeanonStore(deps);
		store.setInput('  ');
		await store.deanonymize(1);
		expect(get(store).deanonResult).toBe('');

		store.setInput(' PERSONNE_1 ');
		await store.deanonymize(1);
		expect(get(store).deanonResult).toBe('clear: PERSONNE_1 ');

		store.toggleMode();
		expect(get(store).deanonResult).toBe('');
		await store.deanonymize(1);
		expect(get(store).deanonResult).toBe('anon: PERSONNE_1 ');

		deps.api.anonymizeText = async () => {
			throw new ApiError(500, 'boom', 'API 500: boom');
		};
		await store.deanonymize(1);
		expect(get(store).deanonResult).toBe('Error: ApiError: API 500: boom');

		store.clearDeanon();
		expect(get(store)).toMatchObject({ activePanel: null, deanonInput: '', deanonResult: '' });
	});
});
