/**
 * Sending an issue report to the maker's report service, optionally with the active session's
 * original documents as one ZIP attachment.
 *
 * The attachment goes in three steps: the backend builds the archive, the report service
 * reserves an upload (and may refuse the size with 413), and the archive is PUT to the upload
 * URL it hands out. That URL must lie under the configured attachment origin: the session's
 * documents are personal data and must never go anywhere a compromised or mistaken answer
 * points to. The report itself is sent last, naming the upload.
 *
 * Requests to the report service carry no cookies or credentials: it is another site, and the
 * backend's session must not leak to it.
 */

import type { Document, SessionId } from '$lib/api';

export const ATTACHMENT_FILENAME = 'brisel-session-documents.zip';

/** The upload service refused the archive's size (413). */
export class ReportTooLargeError extends Error {
	constructor() {
		super('Session documents exceed the upload limit');
		this.name = 'ReportTooLargeError';
	}
}

export interface ReportInput {
	message: string;
	/** The active session, or null. */
	sessionId: SessionId | null;
	/** The active session's documents. */
	documents: Pick<Document, 'filename'>[];
	includeDocuments: boolean;
}

export interface ReportServices {
	/** Base URL of the report service, without a trailing slash. */
	reportUrl: string;
	attachmentOrigin: string;
	/** The backend's report archive of a session (rejects with `ApiError` 409 when originals are gone). */
	fetchArchive(sessionId: SessionId): Promise<Blob>;
	fetch: typeof fetch;
}

interface Attachment {
	uploadId: string | number;
	documentCount: number;
	size: number;
}

function originOf(url: string): string | null {
	try {
		return new URL(url).origin;
	} catch {
		return null;
	}
}

/** A request to the report service or its upload URL; a failed fetch becomes `failureText`. */
async function call(services: ReportServices, url: string, init: RequestInit, failureText: string): Promise<Response> {
	try {
		return await services.fetch(url, { ...init, credentials: 'omit' });
	} catch (cause) {
		throw new Error(failureText, { cause });
	}
}

async function readReservation(response: Response, attachmentOrigin: string): Promise<{ uploadId: string | number; uploadUrl: string }> {
	const invalid = new Error('Invalid document upload reservation');
	let answer: unknown;
	try {
		answer = await response.json();
	} catch {
		throw invalid;
	}
	if (answer === null || typeof answer !== 'object') throw invalid;
	const { uploadId, uploadUrl } = answer as Record<string, unknown>;
	const idOk = (typeof uploadId === 'string' && uploadId !== '') || typeof uploadId === 'number';
	if (!idOk || typeof uploadUrl !== 'string') throw invalid;
	const expected = originOf(attachmentOrigin);
	if (expected === null || originOf(uploadUrl) !== expected) throw invalid;
	return { uploadId, uploadUrl };
}

async function uploadArchive(input: ReportInput & { sessionId: SessionId }, services: ReportServices): Promise<Attachment> {
	const archive = await services.fetchArchive(input.sessionId);
	const size = archive.size;
	const documentCount = input.documents.length;

	const reserveText = 'Unable to prepare document upload';
	const reserved = await call(
		services,
		`${services.reportUrl}/upload`,
		{
			method: 'POST',
			headers: { 'Content-Type': 'application/json' },
			body: JSON.stringify({ filename: ATTACHMENT_FILENAME, size, documentCount })
		},
		reserveText
	);
	if (reserved.status === 413) throw new ReportTooLargeError();
	if (!reserved.ok) throw new Error(reserveText);
	const { uploadId, uploadUrl } = await readReservation(reserved, services.attachmentOrigin);

	const uploadText = 'Document upload failed';
	const uploaded = await call(
		services,
		uploadUrl,
		{ method: 'PUT', headers: { 'Content-Type': 'application/zip' }, body: archive },
		uploadText
	);
	if (!uploaded.ok) throw new Error(uploadText);

	return { uploadId, documentCount, size };
}

/**
 * Sends the report; resolves to the number of documents that went along (0 without them).
 * Rejects with `ReportTooLargeError`, the backend's `ApiError`/`NetworkError` for the archive,
 * or an `Error` naming the step that failed.
 */
export async function sendReport(input: ReportInput, services: ReportServices): Promise<number> {
	const message = input.message.trim();
	let attachment: Attachment | null = null;
	if (input.includeDocuments && input.sessionId !== null && input.documents.length > 0) {
		attachment = await uploadArchive({ ...input, sessionId: input.sessionId }, services);
	}

	const createText = 'Unable to create report';
	const body: Record<string, unknown> = { message };
	if (attachment) body.attachment = attachment;
	const created = await call(
		services,
		services.reportUrl,
		{ method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) },
		createText
	);
	if (!created.ok) throw new Error(createText);
	return attachment?.documentCount ?? 0;
}
