import { describe, expect, it } from 'vitest';
import { ApiError } from '$lib/api';
import { driftLockStore, driftRefusalFromError } from './driftLock';

const refusedWith = (detail: unknown) => new ApiError(409, detail, 'API 409: …');

describe('drift refusals', () => {
	it.each([
		[
			'regeneration: distinct string pseudonyms in first-seen order',
			{ code: 'regeneration_refused_drift', offenders: [{ pseudonym: 'B' }, { pseudonym: 'A' }, { pseudonym: 'B' }, { pseudonym: 7 }, null], document_id: 'd1' },
			{ kind: 'regeneration', pseudonyms: ['B', 'A'], docId: 'd1' }
		],
		['undo with its pseudonym', { code: 'undo_refused_drift', pseudonym: 'PERSON_3' }, { kind: 'undo', pseudonyms: ['PERSON_3'], docId: undefined }],
		['undo without one', { code: 'undo_refused_drift', document_id: 5 }, { kind: 'undo', pseudonyms: [], docId: undefined }],
		['undo whose pseudonym is not a text', { code: 'undo_refused_drift', pseudonym: ['A'], document_id: 'd2' }, { kind: 'undo', pseudonyms: [], docId: 'd2' }],
		['regeneration whose offenders are not a list', { code: 'regeneration_refused_drift', offenders: { pseudonym: 'A' } }, { kind: 'regeneration', pseudonyms: [], docId: undefined }],
		['a pseudonym without a code', { pseudonym: 'PERSON_1' }, null],
		['another code', { code: 'merge_confirmation_required' }, null],
		['a text detail', 'conflict', null]
	])('%s', (_case, detail, refusal) => {
		expect(driftRefusalFromError(refusedWith(detail))).toEqual(refusal);
	});

	it('is never read from anything but an ApiError', () => {
		expect(driftRefusalFromError(new Error('undo_refused_drift'))).toBeNull();
	});
});

describe('drift locks', () => {
	it('locks pseudonyms per session; a refusal without pseudonyms locks nothing', () => {
		driftLockStore.record(1, { kind: 'undo' });
		driftLockStore.record('1', { kind: 'regeneration', pseudonyms: ['constructor', 'PERSON_1'] });
		expect(driftLockStore.isLocked(1, 'PERSON_1')).toBe(true);
		expect(driftLockStore.isLocked(1, 'constructor')).toBe(true);
		expect(driftLockStore.isLocked(2, 'PERSON_1')).toBe(false);
		expect(driftLockStore.isLocked(1, 'toString')).toBe(false);
	});
});
