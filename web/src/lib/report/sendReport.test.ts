import { describe, expect, test, vi } from 'vitest';
import { ApiError, NetworkError } from '$lib/api';
import { reportErrorKey } from './errorText';
import { ReportTooLargeError, sendReport, type ReportInput } from './sendReport';

const REPORT_URL = 'https://brisel.example/api/report';
const ORIGIN = 'https://uploads.brisel.example';
const ARCHIVE = new Blob([new Uint8Array(1234)], { type: 'application/zip' });

interface Call {
	method: string;
	url: string;
	body: unknown;
	init: RequestInit;
}

type Answer = Response | Error;

/**
 * A report service answering by step: reservation, upload, report. Unset steps succeed.
 * Every request made is recorded.
 */
function fakeService(answers: { reserve?: Answer; upload?: Answer; report?: Answer } = {}, archive: () => Promise<Blob> = async () => ARCHIVE) {
	const calls: Call[] = [];
	const json = (value: unknown, status = 200) => new Response(JSON.stringify(value), { status });
	const fetch = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
		const url = String(input);
		const method = init.method ?? 'GET';
		const body = typeof init.body === 'string' ? JSON.parse(init.body) : init.body;
		calls.push({ method, url, body, init });
		const answer =
			url === `${REPORT_URL}/upload`
				? (answers.reserve ?? json({ uploadId: 'up-1', uploadUrl: `${ORIGIN}/put/up-1?sig=abc` }))
				: url === REPORT_URL
					? (answers.report ?? json({ id: 'r-1' }, 201))
					: (answers.upload ?? new Response(null, { status: 200 }));
		if (answer instanceof Error) throw answer;
		return answer;
	});
	const fetchArchive = vi.fn(archive);
	return { calls, services: { reportUrl: REPORT_URL, attachmentOrigin: ORIGIN, fetch, fetchArchive } };
}

const twoDocuments: ReportInput = {
	message: '  The export is empty \n',
	sessionId: 7,
	documents: [{ filename: 'a.pdf' }, { filename: 'b.docx' }],
	includeDocuments: true
};

describe('sending a report', () => {
	test('with documents: archive, reservation, upload, then the report naming the upload', async () => {
		const { calls, services } = fakeService();
		await expect(sendReport(twoDocuments, services)).resolves.toBe(2);

		expect(services.fetchArchive).toHaveBeenCalledWith(7);
		expect(calls.map((c) => [c.method, c.url])).toEqual([
			['POST', `${REPORT_URL}/upload`],
			['PUT', `${ORIGIN}/put/up-1?sig=abc`],
			['POST', REPORT_URL]
		]);
		expect(calls[0].body).toEqual({ filename: 'brisel-session-documents.zip', size: 1234, documentCount: 2 });
		expect(calls[1].init.headers).toEqual({ 'Content-Type': 'application/zip' });
		expect(calls[1].body).toBe(ARCHIVE);
		expect(calls[2].body).toEqual({
			message: 'The export is empty',
			attachment: { uploadId: 'up-1', documentCount: 2, size: 1234 }
		});
		calls.forEach((c) => expect(c.init.credentials).toBe('omit'));
	});

	test.each([
		['the box is unticked', { includeDocuments: false }],
		['no session is active', { sessionId: null }],
		['the session has no documents', { documents: [] }]
	])('the message alone when %s', async (_case, change) => {
		const { calls, services } = fakeService();
		await expect(sendReport({ ...twoDocuments, ...change }, services)).resolves.toBe(0);
		expect(services.fetchArchive).not.toHaveBeenCalled();
		expect(calls).toHaveLength(1);
		expect(calls[0].body).toEqual({ message: 'The export is empty' });
	});

	const json = (value: unknown, status = 200) => new Response(JSON.stringify(value), { status });

	test.each([
		['reservation refused for size', { reserve: json({}, 413) }, new ReportTooLargeError(), 1, 'report.tooLarge'],
		['reservation fails', { reserve: json({}, 500) }, new Error('Unable to prepare document upload'), 1, 'report.error'],
		['reservation unreachable', { reserve: new TypeError('Failed to fetch') }, new Error('Unable to prepare document upload'), 1, 'report.error'],
		['upload URL on another origin', { reserve: json({ uploadId: 'u', uploadUrl: 'https://evil.example/put' }) }, new Error('Invalid document upload reservation'), 1, 'report.error'],
		['upload URL on the origin only as a prefix', { reserve: json({ uploadId: 'u', uploadUrl: `${ORIGIN}.evil.example/put` }) }, new Error('Invalid document upload reservation'), 1, 'report.error'],
		['no upload id', { reserve: json({ uploadUrl: `${ORIGIN}/put` }) }, new Error('Invalid document upload reservation'), 1, 'report.error'],
		['no upload URL', { reserve: json({ uploadId: 'u' }) }, new Error('Invalid document upload reservation'), 1, 'report.error'],
		['answer is not JSON', { reserve: new Response('<html>', { status: 200 }) }, new Error('Invalid document upload reservation'), 1, 'report.error'],
		['upload fails', { upload: new Response(null, { status: 403 }) }, new Error('Document upload failed'), 2, 'report.error'],
		['report refused', { report: json({}, 502) }, new Error('Unable to create report'), 3, 'report.error']
	])('%s', async (_case, answers, expected, requests, key) => {
		const { calls, services } = fakeService(answers);
		const failure = await sendReport(twoDocuments, services).catch((error: unknown) => error);
		expect(failure).toBeInstanceOf(expected.constructor);
		expect((failure as Error).message).toBe(expected.message);
		expect(calls).toHaveLength(requests);
		expect(reportErrorKey(failure)).toBe(key);
	});

	test.each([
		['originals missing (409)', new ApiError(409, 'missing', 'API 409: report archive could not be created'), 'report.missingOriginals'],
		['another archive failure', new ApiError(500, 'boom', 'API 500: report archive could not be created'), 'report.error'],
		['backend unreachable', new NetworkError(new TypeError('Failed to fetch')), 'report.error']
	])('archive fails: %s → %s, nothing goes to the report service', async (_case, error, key) => {
		const { calls, services } = fakeService({}, () => Promise.reject(error));
		const failure = await sendReport(twoDocuments, services).catch((e: unknown) => e);
		expect(failure).toBe(error);
		expect(reportErrorKey(failure)).toBe(key);
		expect(calls).toHaveLength(0);
	});
});
