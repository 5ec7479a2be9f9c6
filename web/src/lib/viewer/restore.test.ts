import { get } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import { apiErrorFromBody, NetworkError } from '$lib/api';
import { t } from '$lib/i18n';
import { createRestoreStore } from './restore';

const refusedWith = (detail: unknown) => apiErrorFromBody(409, JSON.stringify({ detail }));

/** A restore store whose fakes write every step to `log`; `answer` decides the unflip's outcome. */
function setup(answer: () => Promise<void> = async () => {}, session: string | null = 's1') {
	const log: string[] = [];
	const store = createRestoreStore({
		api: {
			unflipImage: (docId, imageId) => {
				log.push(`unflip ${docId}/${imageId}`);
				return answer();
			}
		},
		sessionId: () => session,
		recordDrift: (sessionId, refusal) => log.push(`lock ${sessionId} ${refusal.pseudonyms?.join(',')}`),
		refresh: async (docId) => {
			log.push(`refresh ${docId}`);
			return true;
		},
		reconcile: () => log.push('reconcile')
	});
	store.openRestore('d1', 'img-2');
	return { log, store };
}

describe('confirming the page restore', () => {
	it.each([
		['done: the dialog closes and the content reloads', async () => {}, null, ['unflip d1/img-2', 'refresh d1']],
		['the backend out of reach: the dialog closes and the screen is reconciled', async () => Promise.reject(new NetworkError(new Error('offline'))), null, ['unflip d1/img-2', 'reconcile']]
	])('%s', async (_case, answer, pending, steps) => {
		const { log, store } = setup(answer);
		await store.confirm();
		expect(log).toEqual(steps);
		expect(get(store)).toEqual({ pending, message: null, busy: false });
	});

	it.each([
		[
			'refused for drift: the pseudonyms are locked and named, nothing reloads',
			refusedWith({ code: 'regeneration_refused_drift', offenders: [{ pseudonym: 'P_1' }, { pseudonym: 'P_2' }] }),
			t('drift.regenerationRefused', { pseudonyms: 'P_1, P_2' }),
			['unflip d1/img-2', 'lock s1 P_1,P_2']
		],
		[
			'refused for drift without a pseudonym: the generic text',
			refusedWith({ code: 'undo_refused_drift' }),
			t('undo.refusedDriftGeneric'),
			['unflip d1/img-2', 'lock s1 ']
		],
		[
			'refused otherwise: the error shows and the content reloads',
			apiErrorFromBody(404, '{"detail":"image not found"}'),
			'API 404: {"detail":"image not found"}',
			['unflip d1/img-2', 'refresh d1']
		]
	])('%s; the dialog stays', async (_case, error, message, steps) => {
		const { log, store } = setup(() => Promise.reject(error));
		await store.confirm();
		expect(log).toEqual(steps);
		expect(get(store)).toEqual({ pending: { docId: 'd1', imageId: 'img-2' }, message, busy: false });
	});

	it('records nothing for drift without an active session, but still explains', async () => {
		const { log, store } = setup(() => Promise.reject(refusedWith({ code: 'undo_refused_drift', pseudonym: 'P_9' })), null);
		await store.confirm();
		expect(log).toEqual(['unflip d1/img-2']);
		expect(get(store).message).toBe(t('drift.regenerationRefused', { pseudonyms: 'P_9' }));
	});

	it('ignores a second confirmation while one runs, and cancelling clears the message', async () => {
		let answer!: () => void;
		const { log, store } = setup(() => new Promise<void>((_resolve, reject) => (answer = () => reject(new Error('API 500: boom')))));
		const first = store.confirm();
		expect(get(store).busy).toBe(true);
		await store.confirm();
		answer();
		await first;
		expect(log.filter((step) => step.startsWith('unflip'))).toHaveLength(1);
		expect(get(store).message).toBe('API 500: boom');
		store.close();
		expect(get(store)).toEqual({ pending: null, message: null, busy: false });
	});

	it("a dialog cancelled while its request runs stays closed, and the page still reloads", async () => {
		let answer!: () => void;
		const { log, store } = setup(() => new Promise<void>((resolve) => (answer = resolve)));
		const running = store.confirm();
		store.close();
		answer();
		await running;
		expect(get(store).pending).toBeNull();
		expect(log).toEqual(['unflip d1/img-2', 'refresh d1']);
	});
});

describe('another document opening', () => {
	it.each([
		['another document drops the dialog and its message', 'd2', null],
		['the same document keeps it', 'd1', { docId: 'd1', imageId: 'img-2' }],
		['no content (the viewer cleared) keeps it', null, { docId: 'd1', imageId: 'img-2' }]
	])('%s', (_case, loaded, pending) => {
		const { store } = setup();
		store.contentLoaded(loaded);
		expect(get(store).pending).toEqual(pending);
	});
});
