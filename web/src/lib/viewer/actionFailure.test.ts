import { describe, expect, it } from 'vitest';
import { apiErrorFromBody, NetworkError } from '$lib/api';
import { t } from '$lib/i18n';
import { readActionFailure } from './actionFailure';

const refusedWith = (detail: unknown) => apiErrorFromBody(409, JSON.stringify({ detail }));

describe('reading a refused change', () => {
	it.each([
		[
			'a merge to confirm',
			refusedWith({ code: 'merge_confirmation_required', target_pseudonym: 'Jean', merges_with: ['Jean Dupont', 'J. Dupont'] }),
			{ kind: 'merge', targetPseudonym: 'Jean', mergesWith: ['Jean Dupont', 'J. Dupont'] }
		],
		[
			'a scope to choose',
			refusedWith({ code: 'deanonymize_scope_required', strings: ['Alice', 'A. Martin'] }),
			{ kind: 'scope', strings: ['Alice', 'A. Martin'] }
		],
		[
			'a regeneration refused for drift names its pseudonyms once each',
			refusedWith({ code: 'regeneration_refused_drift', offenders: [{ pseudonym: 'P_1' }, { pseudonym: 'P_2' }, { pseudonym: 'P_1' }] }),
			{
				kind: 'drift',
				refusal: { kind: 'regeneration', pseudonyms: ['P_1', 'P_2'], docId: undefined },
				message: t('drift.regenerationRefused', { pseudonyms: 'P_1, P_2' })
			}
		],
		[
			'an undo refusal with its pseudonym reads as a refused change too',
			refusedWith({ code: 'undo_refused_drift', pseudonym: 'P_4', document_id: 'd1' }),
			{ kind: 'drift', refusal: { kind: 'undo', pseudonyms: ['P_4'], docId: 'd1' }, message: t('drift.regenerationRefused', { pseudonyms: 'P_4' }) }
		],
		[
			'a drift refusal without pseudonyms gets the generic text',
			refusedWith({ code: 'regeneration_refused_drift', offenders: [] }),
			{ kind: 'drift', refusal: { kind: 'regeneration', pseudonyms: [], docId: undefined }, message: t('undo.refusedDriftGeneric') }
		]
	])('%s', (_case, error, failure) => {
		expect(readActionFailure(error)).toEqual(failure);
	});

	it.each([
		['a body of one string detail shows only that string', apiErrorFromBody(404, '{"detail": "Entity not found"}'), 'Entity not found'],
		['an empty detail shows as empty', apiErrorFromBody(400, '{"detail":""}'), ''],
		['a detail with another member shows the whole message', apiErrorFromBody(400, '{"detail":"x","hint":"y"}'), 'API 400: {"detail":"x","hint":"y"}'],
		['a detail object with an unknown code shows the whole message', refusedWith({ code: 'other' }), 'API 409: {"detail":{"code":"other"}}'],
		['a text body shows the whole message', apiErrorFromBody(500, 'Internal Server Error'), 'API 500: Internal Server Error'],
		['any other error shows its message', new NetworkError(new Error('offline')), 'Network error: offline']
	])('%s', (_case, error, message) => {
		expect(readActionFailure(error)).toEqual({ kind: 'message', message });
	});
});
