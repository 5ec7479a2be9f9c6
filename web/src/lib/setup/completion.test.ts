import { describe, expect, test } from 'vitest';
import { ApiError, NetworkError, apiErrorFromBody, type TlsMode } from '$lib/api';
import { readCompletionFailure, testOutcome } from './completion';

describe('a refused completion', () => {
	test.each<[string, unknown, TlsMode, ReturnType<typeof readCompletionFailure>]>([
		['410: set up before', apiErrorFromBody(410, '{"detail":"Setup already completed"}'), 'files', { alreadyDone: true }],
		[
			'400 naming the key, mode "files": back to the certificate',
			apiErrorFromBody(400, '{"detail":"The private key does not match the certificate"}'),
			'files',
			{ alreadyDone: false, message: 'The private key does not match the certificate', fixCertificate: true }
		],
		[
			'400 naming TLS in capitals',
			apiErrorFromBody(400, '{"detail":"TLS: certificate expired"}'),
			'files',
			{ alreadyDone: false, message: 'TLS: certificate expired', fixCertificate: true }
		],
		[
			'400 naming "cert" in a plain-text body',
			apiErrorFromBody(400, 'cert file not found'),
			'files',
			{ alreadyDone: false, message: 'cert file not found', fixCertificate: true }
		],
		[
			'400 with the word inside another word only',
			apiErrorFromBody(400, '{"detail":"certificate unreadable, keyring locked"}'),
			'files',
			{ alreadyDone: false, message: 'certificate unreadable, keyring locked', fixCertificate: false }
		],
		[
			'400 about the key in another mode',
			apiErrorFromBody(400, '{"detail":"bad key"}'),
			'acme',
			{ alreadyDone: false, message: 'bad key', fixCertificate: false }
		],
		[
			'500 naming the key',
			apiErrorFromBody(500, '{"detail":"key store down"}'),
			'files',
			{ alreadyDone: false, message: 'key store down', fixCertificate: false }
		],
		[
			'a JSON body without detail gives the body',
			apiErrorFromBody(400, '{"error":"tls"}'),
			'files',
			{ alreadyDone: false, message: '{"error":"tls"}', fixCertificate: true }
		],
		['an empty body: the generic text', apiErrorFromBody(502, ''), 'files', { alreadyDone: false, message: null, fixCertificate: false }],
		[
			'no answer at all: the generic text',
			new NetworkError(new TypeError('Failed to fetch')),
			'files',
			{ alreadyDone: false, message: null, fixCertificate: false }
		]
	])('%s', (_name, error, mode, expected) => {
		expect(readCompletionFailure(error, mode)).toEqual(expected);
	});
});

describe('a test call', () => {
	test.each([
		['ok', async () => ({ ok: true }), { kind: 'ok' }],
		['not ok, with the reason', async () => ({ ok: false, error: 'Authentication failed' }), { kind: 'failed', message: 'Authentication failed' }],
		['not ok, empty reason: the generic text', async () => ({ ok: false, error: '' }), { kind: 'failed', message: null }],
		['not ok, no reason: the generic text', async () => ({ ok: false }), { kind: 'failed', message: null }],
		[
			'refused: the server message',
			async () => {
				throw new ApiError(403, 'Setup is only allowed from this machine', 'API 403: {"detail":"Setup is only allowed from this machine"}');
			},
			{ kind: 'failed', message: 'Setup is only allowed from this machine' }
		],
		[
			'no answer: the generic text',
			async () => {
				throw new NetworkError(new TypeError('Failed to fetch'));
			},
			{ kind: 'failed', message: null }
		]
	])('%s', async (_name, call, expected) => {
		expect(await testOutcome(call)).toEqual(expected);
	});
});
