import { describe, expect, test, vi } from 'vitest';
import { createApiClient, prefixOverrides, type ApiClient } from './client';
import { ApiError, NetworkError, errorDetailCode } from './errors';

const BASE = 'http://127.0.0.1:8741';

function reply(body: string | null, init: ResponseInit & { headers?: Record<string, string> } = {}) {
	return new Response(body, init);
}

function jsonReply(value: unknown, status = 200) {
	return reply(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
}

function setup(answer: () => Response | Promise<Response> = () => jsonReply({}), credentials: RequestCredentials = 'same-origin') {
	const fetch = vi.fn(async (_input: RequestInfo | URL, _init?: RequestInit) => answer());
	const client = createApiClient({ baseUrl: BASE, credentials, fetch });
	const call = (i = 0) => {
		const [url, init] = fetch.mock.calls[i];
		const body = init?.body;
		return {
			url: String(url),
			init,
			method: init?.method,
			headers: (init?.headers ?? {}) as Record<string, string>,
			json: typeof body === 'string' ? JSON.parse(body) : undefined,
			form: body instanceof FormData ? body : undefined
		};
	};
	return { client, fetch, call };
}

async function failureOf(promise: Promise<unknown>): Promise<unknown> {
	try {
		await promise;
	} catch (error) {
		return error;
	}
	throw new Error('expected a failure');
}

describe('the request rule', () => {
	test.each(['same-origin', 'include'] as const)('every call uses the credentials mode %s', async (mode) => {
		const { client, call } = setup(() => jsonReply([]), mode);
		await client.listSessions();
		await client.createSession('Dossier');
		expect(call(0).init?.credentials).toBe(mode);
		expect(call(1).init?.credentials).toBe(mode);
	});

	test('JSON bodies go as text with their content type; calls without a body get none', async () => {
		const { client, call } = setup(() => jsonReply({ id: 1, name: 'Dossier', document_count: 0 }));
		await client.renameSession(7, 'Dossier');
		await client.listSessions();
		expect(call(0)).toMatchObject({
			url: `${BASE}/api/sessions/7`,
			method: 'PATCH',
			headers: { 'Content-Type': 'application/json' },
			json: { name: 'Dossier' }
		});
		expect(call(1).method).toBe('GET');
		expect(call(1).init?.body).toBeUndefined();
		expect(call(1).headers).toEqual({});
	});

	test('an upload is one multipart part "files" per file, in order, without an explicit content type', async () => {
		const { client, call } = setup(() => jsonReply({ documents: [], skipped: ['b.pdf'] }));
		const files = [new File(['a'], 'a.pdf'), new File(['b'], 'b.pdf')];
		const result = await client.uploadDocuments('s1', files);
		expect(result.skipped).toEqual(['b.pdf']);
		expect(call().url).toBe(`${BASE}/api/sessions/s1/documents`);
		expect(call().headers).toEqual({});
		expect(call().form?.getAll('files').map((f) => (f as File).name)).toEqual(['a.pdf', 'b.pdf']);
	});

	test('204 yields no value and no parse error', async () => {
		const { client } = setup(() => reply(null, { status: 204 }));
		await expect(client.deleteSession(3)).resolves.toBeUndefined();
	});

	test('a success whose body is not JSON fails with the parser error', async () => {
		const { client } = setup(() => reply('<html>proxy page</html>', { status: 200 }));
		await expect(client.health()).rejects.toBeInstanceOf(SyntaxError);
	});
});

describe('errors', () => {
	test.each([
		['string detail', 404, '{"detail":"Session not found"}', 'Session not found'],
		['no detail member', 422, '{"errors":["name"]}', '{"errors":["name"]}'],
		['null detail', 400, '{"detail":null}', '{"detail":null}'],
		['plain text body', 500, 'Internal Server Error', 'Internal Server Error'],
		['empty body', 502, '', '']
	])('%s: ApiError with status, detail and "API {status}: {body}"', async (_case, status, body, detail) => {
		const { client } = setup(() => reply(body, { status }));
		const error = await failureOf(client.listSessions());
		expect(error).toBeInstanceOf(ApiError);
		expect(error).toMatchObject({ status, detail, message: `API ${status}: ${body}` });
	});

	test('an object detail is kept as an object and its code is readable', async () => {
		const detail = { code: 'merge_confirmation_required', target_pseudonym: 'PERSONNE_2', merges_with: ['Jean'] };
		const { client } = setup(() => jsonReply({ detail }, 409));
		const error = await failureOf(
			client.editSpan('d1', 4, { action: 'change_pseudonym', newPseudonym: 'PERSONNE_2' })
		);
		expect((error as ApiError).detail).toEqual(detail);
		expect(errorDetailCode(error)).toBe('merge_confirmation_required');
	});

	test('statuses outside 200–299 fail even without a body', async () => {
		const { client } = setup(() => reply(null, { status: 304 }));
		expect(await failureOf(client.health())).toMatchObject({ status: 304, message: 'API 304: ' });
	});

	test.each([
		['an error object', new TypeError('Failed to fetch'), 'Network error: Failed to fetch'],
		['a non-error value', 'connection refused', 'Network error: connection refused']
	])('a failed fetch with %s raises NetworkError', async (_case, cause, message) => {
		const { client } = setup(() => {
			throw cause;
		});
		const error = await failureOf(client.listSessions());
		expect(error).toBeInstanceOf(NetworkError);
		expect(error).toMatchObject({ message, cause });
	});
});

describe('endpoints', () => {
	type Case = [string, (c: ApiClient) => Promise<unknown>, string, string, unknown];
	const cases: Case[] = [
		['health', (c) => c.health(), 'GET', '/health', undefined],
		['me', (c) => c.getMe(), 'GET', '/api/auth/me', undefined],
		['magic link (trimmed)', (c) => c.requestMagicLink('  ana@example.com '), 'POST', '/api/auth/magic-link/request', { email: 'ana@example.com' }],
		['logout', (c) => c.logout(), 'POST', '/api/auth/logout', undefined],
		['passkey register begin', (c) => c.passkeyRegisterBegin(), 'POST', '/api/auth/passkey/register/begin', undefined],
		['passkey register finish', (c) => c.passkeyRegisterFinish('ch1', { id: 'k' }, null), 'POST', '/api/auth/passkey/register/finish', { challenge_id: 'ch1', credential: { id: 'k' }, label: null }],
		['passkey authenticate begin', (c) => c.passkeyAuthenticateBegin(), 'POST', '/api/auth/passkey/authenticate/begin', undefined],
		['passkey authenticate finish', (c) => c.passkeyAuthenticateFinish('ch2', { id: 'k' }), 'POST', '/api/auth/passkey/authenticate/finish', { challenge_id: 'ch2', credential: { id: 'k' } }],
		['passkeys', (c) => c.listPasskeys(), 'GET', '/api/auth/passkeys', undefined],
		['remove passkey', (c) => c.deletePasskey('pk/1'), 'DELETE', '/api/auth/passkeys/pk%2F1', undefined],
		['test folder', (c) => c.setupTestPath({ directory: '/Volumes/b' }), 'POST', '/api/setup/test-path', { directory: '/Volumes/b' }],
		['sessions', (c) => c.listSessions(), 'GET', '/api/sessions', undefined],
		['documents', (c) => c.listDocuments(5), 'GET', '/api/sessions/5/documents', undefined],
		['mappings', (c) => c.listMappings(5), 'GET', '/api/sessions/5/mappings', undefined],
		['add mapping (trimmed, automatic type)', (c) => c.addMapping(5, ' ACME ', null), 'POST', '/api/sessions/5/mappings', { original_text: 'ACME', entity_type: null }],
		['propagate', (c) => c.propagate(5, { original_text: 'Ana', pseudonym: 'P_1', entity_type: 'PERSONNE' }), 'POST', '/api/sessions/5/propagate', { original_text: 'Ana', pseudonym: 'P_1', entity_type: 'PERSONNE' }],
		['deanonymize text', (c) => c.deanonymizeText(5, ' P_1 '), 'POST', '/api/sessions/5/deanonymize', { text: ' P_1 ' }],
		['anonymize text', (c) => c.anonymizeText(5, 'Ana'), 'POST', '/api/sessions/5/anonymize-text', { text: 'Ana' }],
		['search', (c) => c.searchSession(5, 'Ana', 'anonymized'), 'POST', '/api/sessions/5/search', { query: 'Ana', view_mode: 'anonymized' }],
		['export name', (c) => c.getExportName(5, 'original', 'doc 1&2'), 'GET', '/api/sessions/5/export-name?format=original&document_id=doc%201%262', undefined],
		['export progress', (c) => c.getExportProgress(5), 'GET', '/api/sessions/5/export-progress', undefined],
		['remove document', (c) => c.deleteDocument('d1'), 'DELETE', '/api/documents/d1', undefined],
		['document status', (c) => c.getDocumentStatus('d1'), 'GET', '/api/documents/d1/status', undefined],
		['document content', (c) => c.getDocumentContent('d1'), 'GET', '/api/documents/d1/content', undefined],
		['anonymize selection', (c) => c.anonymizeSelection('d1', 'Jean Dupont'), 'POST', '/api/documents/d1/anonymize-selection', { text: 'Jean Dupont', start: 0, end: 11 }],
		['undo', (c) => c.undo('d1'), 'POST', '/api/documents/d1/undo', undefined],
		['unflip', (c) => c.unflipImage('d1', 'img3'), 'POST', '/api/documents/d1/images/img3/unflip', undefined]
	];

	test.each(cases)('%s', async (_name, run, method, path, body) => {
		const { client, call } = setup();
		await run(client);
		expect(call().method).toBe(method);
		expect(call().url).toBe(BASE + path);
		expect(call().json).toEqual(body);
	});

	test.each([
		['change_type', { action: 'change_type', newEntityType: 'LIEU', newPseudonym: 'ignored' }, { action: 'change_type', new_entity_type: 'LIEU', confirm_merge: false, scope: null }],
		['change_pseudonym confirmed', { action: 'change_pseudonym', newPseudonym: 'CLIENT_1', confirmMerge: true }, { action: 'change_pseudonym', new_pseudonym: 'CLIENT_1', confirm_merge: true, scope: null }],
		['deanonymize with a scope', { action: 'deanonymize', scope: 'entity' }, { action: 'deanonymize', confirm_merge: false, scope: 'entity' }]
	] as const)('edit body for %s, on spans and on mappings', async (_name, edit, expected) => {
		const { client, call } = setup();
		await client.editSpan('d1', 12, edit);
		await client.editMapping(5, 12, edit);
		expect(call(0)).toMatchObject({ method: 'PATCH', url: `${BASE}/api/documents/d1/spans/12` });
		expect(call(1)).toMatchObject({ method: 'PATCH', url: `${BASE}/api/sessions/5/mappings/12` });
		expect(call(0).json).toStrictEqual(expected);
		expect(call(1).json).toStrictEqual(expected);
	});

	test.each([
		['all prefixes at their type names', { PERSONNE: 'PERSONNE', LIEU: 'lieu ', EMAIL: 'EMAIL' }, { name: 'Dossier' }],
		['an empty prefix', { PERSONNE: '', URL: 'URL' }, { name: 'Dossier' }],
		['one custom prefix', { PERSONNE: 'CLIENT', LIEU: 'LIEU' }, { name: 'Dossier', pseudonym_prefixes: { PERSONNE: 'CLIENT' } }]
	])('creating a session with %s', async (_name, prefixes, expected) => {
		const { client, call } = setup();
		await client.createSession('Dossier', prefixOverrides(prefixes));
		expect(call().url).toBe(`${BASE}/api/sessions`);
		expect(call().json).toStrictEqual(expected);
	});

	test('the sign-in check yields no user instead of failing', async () => {
		const unauthorized = setup(() => jsonReply({ detail: 'Not authenticated' }, 401));
		await expect(unauthorized.client.getMeOrNull()).resolves.toBeNull();
		const offline = setup(() => Promise.reject(new TypeError('Failed to fetch')));
		await expect(offline.client.getMeOrNull()).resolves.toBeNull();
		const signedIn = setup(() => jsonReply({ email: 'ana@example.com' }));
		await expect(signedIn.client.getMeOrNull()).resolves.toEqual({ email: 'ana@example.com' });
	});

	test.each([
		['review', `${BASE}/api/documents/d1/images/img2?mode=original&v=3`],
		['anonymized', `${BASE}/api/documents/d1/images/img2?mode=redacted&v=3`]
	] as const)('picture URL in %s mode', (mode, expected) => {
		expect(setup().client.imageUrl('d1', 'img2', mode, 3)).toBe(expected);
	});
});

describe('file requests', () => {
	test('report archive: the ZIP body, with the credentials mode', async () => {
		const { client, call } = setup(() => reply('PK\u0003\u0004', { status: 200 }), 'include');
		const archive = await client.fetchReportArchive(9);
		expect(await archive.text()).toBe('PK\u0003\u0004');
		expect(call().url).toBe(`${BASE}/api/sessions/9/report-archive`);
		expect(call().init?.credentials).toBe('include');
	});

	test('report archive refused: ApiError with the body as detail and a fixed message', async () => {
		const { client } = setup(() => jsonReply({ detail: 'originals missing' }, 409));
		const error = await failureOf(client.fetchReportArchive(9));
		expect(error).toBeInstanceOf(ApiError);
		expect(error).toMatchObject({
			status: 409,
			detail: '{"detail":"originals missing"}',
			message: 'API 409: report archive could not be created'
		});
	});

	test('report archive unreachable: NetworkError', async () => {
		const { client } = setup(() => Promise.reject(new TypeError('Failed to fetch')));
		expect(await failureOf(client.fetchReportArchive(9))).toBeInstanceOf(NetworkError);
	});

	test.each([
		['the Content-Disposition name', { 'Content-Disposition': `attachment; filename*=UTF-8''r%C3%A9ponse.docx` }, 'réponse.docx'],
		['the sent file name without one', {} as Record<string, string>, 'réponse IA.docx']
	])('deanonymized document named by %s', async (_case, headers, expected) => {
		const { client, call } = setup(() => reply('bytes', { status: 200, headers }), 'include');
		const result = await client.deanonymizeDocument(5, new File(['x'], 'réponse IA.docx'));
		expect(result.filename).toBe(expected);
		expect(await result.blob.text()).toBe('bytes');
		expect(call()).toMatchObject({ method: 'POST', url: `${BASE}/api/sessions/5/deanonymize-document` });
		expect(call().init?.credentials).toBe('include');
		expect((call().form?.get('file') as File).name).toBe('réponse IA.docx');
	});

	test('an unsupported document is an ApiError 415 built by the request rule', async () => {
		const { client } = setup(() => jsonReply({ detail: 'Unsupported format' }, 415));
		const error = await failureOf(client.deanonymizeDocument(5, new File(['x'], 'scan.pdf')));
		expect(error).toMatchObject({ status: 415, detail: 'Unsupported format' });
	});

	test('export: a plain fetch of the URL, answered with the body and its two headers', async () => {
		const headers = { 'Content-Disposition': 'attachment; filename="a.pdf"', 'Content-Type': 'application/pdf' };
		const { client, fetch } = setup(() => reply('%PDF', { status: 200, headers }));
		const answer = await client.fetchExport(5, 'original', 'doc 1');
		expect(fetch).toHaveBeenCalledWith(`${BASE}/api/sessions/5/export?format=original&document_id=doc%201`);
		expect(answer.contentDisposition).toBe(headers['Content-Disposition']);
		expect(answer.contentType).toBe('application/pdf');
		expect(await answer.blob.text()).toBe('%PDF');
	});

	test('export of the whole session has no document_id; a failure status gives its own text', async () => {
		const { client, fetch } = setup(() => reply('busy', { status: 503 }));
		const error = await failureOf(client.fetchExport(5, 'md'));
		expect(fetch).toHaveBeenCalledWith(`${BASE}/api/sessions/5/export?format=md`);
		expect((error as Error).message).toBe('export failed with HTTP 503');
	});
});
