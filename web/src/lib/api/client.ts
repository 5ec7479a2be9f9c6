/**
 * The backend client: every request the page makes to the backend goes through here.
 *
 * The request rule: URL = base URL + path; the build mode's credentials mode; JSON bodies are sent
 * as text with Content-Type "application/json" (multipart bodies let the browser set theirs); a
 * failed fetch raises `NetworkError`, a status outside 200–299 raises `ApiError`; 204 yields
 * nothing and any other success is parsed as JSON. The client never retries.
 *
 * The three file requests (report archive, document deanonymization, export) read binary
 * answers and follow rules of their own, given at each.
 */

import { backendBaseUrl, credentialsMode } from '$lib/config/buildMode';
import { ApiError, NetworkError, apiErrorFromBody } from './errors';
import { filenameFromContentDisposition, type ExportFormat } from './files';
import type {
	AnonymizedSelection,
	BucketSettings,
	Document,
	DocumentContent,
	DocumentStatus,
	EditedEntity,
	EntityEdit,
	ExportAnswer,
	ExportProgress,
	FolderSettings,
	Health,
	Mapping,
	Passkey,
	PasskeyCeremonyStart,
	Propagation,
	ReturnedFile,
	SearchAnswer,
	Session,
	SessionId,
	SetupCompleted,
	SetupCompletion,
	SetupStatus,
	SetupTestResult,
	SmtpTest,
	UploadResult,
	User,
	ViewMode
} from './types';

export interface ApiClientOptions {
	/** Base URL without a trailing slash; paths are appended to it as they are. */
	baseUrl: string;
	credentials: RequestCredentials;
	/** Defaults to the global fetch, looked up at each call. */
	fetch?: typeof fetch;
}

interface RequestOptions {
	method?: string;
	body?: string | FormData;
	headers?: Record<string, string>;
}

/** One path segment from an identifier. */
function seg(id: string | number): string {
	return encodeURIComponent(String(id));
}

/** The JSON body of an entity edit: only the member its action needs, and always the other two. */
export function editBody(edit: EntityEdit): Record<string, unknown> {
	const body: Record<string, unknown> = { action: edit.action };
	if (edit.action === 'change_pseudonym') body.new_pseudonym = edit.newPseudonym;
	if (edit.action === 'change_type') body.new_entity_type = edit.newEntityType;
	body.confirm_merge = edit.confirmMerge ?? false;
	body.scope = edit.scope ?? null;
	return body;
}

/**
 * The pseudonym prefixes a new session is created with: those that are set and differ from
 * their type's own name (the backend's default).
 */
export function prefixOverrides(prefixes: Record<string, string>): Record<string, string> {
	const overrides: Record<string, string> = {};
	for (const [type, prefix] of Object.entries(prefixes)) {
		if (prefix !== '' && prefix.trim().toUpperCase() !== type) overrides[type] = prefix;
	}
	return overrides;
}

export function createApiClient(options: ApiClientOptions) {
	const { baseUrl, credentials } = options;
	const doFetch: typeof fetch = options.fetch ?? ((input, init) => globalThis.fetch(input, init));

	async function send(path: string, init: RequestInit): Promise<Response> {
		try {
			return await doFetch(baseUrl + path, init);
		} catch (cause) {
			throw new NetworkError(cause);
		}
	}

	async function bodyText(response: Response): Promise<string> {
		try {
			return await response.text();
		} catch {
			return '';
		}
	}

	async function request<T>(path: string, { method = 'GET', body, headers }: RequestOptions = {}): Promise<T> {
		const allHeaders: Record<string, string> = { ...headers };
		if (typeof body === 'string') allHeaders['Content-Type'] = 'application/json';
		const response = await send(path, { method, body, headers: allHeaders, credentials });
		if (!response.ok) throw apiErrorFromBody(response.status, await bodyText(response));
		if (response.status === 204) return undefined as T;
		return (await response.json()) as T;
	}

	function json<T>(method: string, path: string, body?: unknown): Promise<T> {
		return request<T>(path, { method, body: body === undefined ? undefined : JSON.stringify(body) });
	}

	function exportUrl(sessionId: SessionId, format: ExportFormat, documentId?: string): string {
		let url = `${baseUrl}/api/sessions/${seg(sessionId)}/export?format=${format}`;
		if (documentId !== undefined) url += `&document_id=${encodeURIComponent(documentId)}`;
		return url;
	}

	return {
		baseUrl,

		// ---- Health -------------------------------------------------------------------------

		/** Any success means the backend is up. */
		health: () => json<Health>('GET', '/health'),

		// ---- Sign-in and passkeys -----------------------------------------------------------

		getMe: () => json<User>('GET', '/api/auth/me'),

		/** The signed-in user, or null on any failure (not signed in, backend down, …). */
		async getMeOrNull(): Promise<User | null> {
			try {
				return await json<User>('GET', '/api/auth/me');
			} catch {
				return null;
			}
		},

		requestMagicLink: (email: string) =>
			json<void>('POST', '/api/auth/magic-link/request', { email: email.trim() }),

		/** Signs in with the token of a sign-in link. Any 2xx means signed in, whatever its body. */
		async verifyMagicLink(token: string): Promise<void> {
			const response = await send('/api/auth/magic-link/verify', {
				method: 'POST',
				body: JSON.stringify({ token }),
				headers: { 'Content-Type': 'application/json' },
				credentials
			});
			if (!response.ok) throw apiErrorFromBody(response.status, await bodyText(response));
		},

		logout: () => json<void>('POST', '/api/auth/logout'),

		passkeyRegisterBegin: () => json<PasskeyCeremonyStart>('POST', '/api/auth/passkey/register/begin'),

		passkeyRegisterFinish: (challengeId: string, credential: unknown, label: string | null) =>
			json<void>('POST', '/api/auth/passkey/register/finish', {
				challenge_id: challengeId,
				credential,
				label
			}),

		passkeyAuthenticateBegin: () =>
			json<PasskeyCeremonyStart>('POST', '/api/auth/passkey/authenticate/begin'),

		passkeyAuthenticateFinish: (challengeId: string, credential: unknown) =>
			json<void>('POST', '/api/auth/passkey/authenticate/finish', {
				challenge_id: challengeId,
				credential
			}),

		listPasskeys: () => json<Passkey[]>('GET', '/api/auth/passkeys'),

		deletePasskey: (id: string | number) => json<void>('DELETE', `/api/auth/passkeys/${seg(id)}`),

		// ---- First-run setup ----------------------------------------------------------------

		/** Whether first-run setup was done; it tells nothing else. */
		setupStatus: () => json<SetupStatus>('GET', '/api/setup/status'),

		setupTestSmtp: (body: SmtpTest) => json<SetupTestResult>('POST', '/api/setup/test-smtp', body),

		setupTestBucket: (body: BucketSettings) =>
			json<SetupTestResult>('POST', '/api/setup/test-bucket', body),

		setupTestPath: (body: FolderSettings) => json<SetupTestResult>('POST', '/api/setup/test-path', body),

		/** 410: already configured; 400: invalid values. */
		setupComplete: (body: SetupCompletion) => json<SetupCompleted>('POST', '/api/setup/complete', body),

		// ---- Sessions -----------------------------------------------------------------------

		listSessions: () => json<Session[]>('GET', '/api/sessions'),

		/** `prefixes` go along only when there is at least one (see `prefixOverrides`). */
		createSession(name: string, prefixes: Record<string, string> = {}): Promise<Session> {
			const body: Record<string, unknown> = { name };
			if (Object.keys(prefixes).length > 0) body.pseudonym_prefixes = prefixes;
			return json<Session>('POST', '/api/sessions', body);
		},

		renameSession: (id: SessionId, name: string) =>
			json<Session>('PATCH', `/api/sessions/${seg(id)}`, { name }),

		deleteSession: (id: SessionId) => json<void>('DELETE', `/api/sessions/${seg(id)}`),

		/** One multipart part named "files" per file, in the order given. */
		uploadDocuments(sessionId: SessionId, files: Iterable<File>): Promise<UploadResult> {
			const form = new FormData();
			for (const file of files) form.append('files', file);
			return request<UploadResult>(`/api/sessions/${seg(sessionId)}/documents`, {
				method: 'POST',
				body: form
			});
		},

		listDocuments: (sessionId: SessionId) =>
			json<Document[]>('GET', `/api/sessions/${seg(sessionId)}/documents`),

		listMappings: (sessionId: SessionId) =>
			json<Mapping[]>('GET', `/api/sessions/${seg(sessionId)}/mappings`),

		/** `entityType` null lets the backend choose the type. */
		addMapping: (sessionId: SessionId, originalText: string, entityType: string | null) =>
			json<Mapping>('POST', `/api/sessions/${seg(sessionId)}/mappings`, {
				original_text: originalText.trim(),
				entity_type: entityType
			}),

		editMapping: (sessionId: SessionId, mappingId: number, edit: EntityEdit) =>
			json<void>('PATCH', `/api/sessions/${seg(sessionId)}/mappings/${seg(mappingId)}`, editBody(edit)),

		propagate: (sessionId: SessionId, propagation: Propagation) =>
			json<void>('POST', `/api/sessions/${seg(sessionId)}/propagate`, propagation),

		deanonymizeText: (sessionId: SessionId, text: string) =>
			json<{ result: string }>('POST', `/api/sessions/${seg(sessionId)}/deanonymize`, { text }),

		anonymizeText: (sessionId: SessionId, text: string) =>
			json<{ result: string }>('POST', `/api/sessions/${seg(sessionId)}/anonymize-text`, { text }),

		searchSession: (sessionId: SessionId, query: string, viewMode: ViewMode) =>
			json<SearchAnswer>('POST', `/api/sessions/${seg(sessionId)}/search`, {
				query,
				view_mode: viewMode
			}),

		getExportName: (sessionId: SessionId, format: ExportFormat, documentId: string) =>
			json<{ filename: string }>(
				'GET',
				`/api/sessions/${seg(sessionId)}/export-name?format=${format}&document_id=${encodeURIComponent(documentId)}`
			),

		getExportProgress: (sessionId: SessionId) =>
			json<ExportProgress>('GET', `/api/sessions/${seg(sessionId)}/export-progress`),

		// ---- Documents ----------------------------------------------------------------------

		deleteDocument: (id: string) => json<void>('DELETE', `/api/documents/${seg(id)}`),

		getDocumentStatus: (id: string) => json<DocumentStatus>('GET', `/api/documents/${seg(id)}/status`),

		getDocumentContent: (id: string) => json<DocumentContent>('GET', `/api/documents/${seg(id)}/content`),

		editSpan: (documentId: string, spanId: number, edit: EntityEdit) =>
			json<EditedEntity>('PATCH', `/api/documents/${seg(documentId)}/spans/${seg(spanId)}`, editBody(edit)),

		anonymizeSelection: (documentId: string, text: string) =>
			json<AnonymizedSelection>('POST', `/api/documents/${seg(documentId)}/anonymize-selection`, {
				text,
				start: 0,
				end: text.length
			}),

		undo: (documentId: string) => json<void>('POST', `/api/documents/${seg(documentId)}/undo`),

		unflipImage: (documentId: string, imageId: string) =>
			json<void>('POST', `/api/documents/${seg(documentId)}/images/${seg(imageId)}/unflip`),

		// ---- Files --------------------------------------------------------------------------

		/** The session's documents as a ZIP archive, for an issue report. 409: originals missing. */
		async fetchReportArchive(sessionId: SessionId): Promise<Blob> {
			const response = await send(`/api/sessions/${seg(sessionId)}/report-archive`, { credentials });
			if (!response.ok) {
				const body = await bodyText(response);
				throw new ApiError(response.status, body, `API ${response.status}: report archive could not be created`);
			}
			return response.blob();
		},

		/** Sends an office file and gets its deanonymized copy. 415: unsupported format. */
		async deanonymizeDocument(sessionId: SessionId, file: File): Promise<ReturnedFile> {
			const form = new FormData();
			form.append('file', file);
			const response = await send(`/api/sessions/${seg(sessionId)}/deanonymize-document`, {
				method: 'POST',
				body: form,
				credentials
			});
			if (!response.ok) throw apiErrorFromBody(response.status, await bodyText(response));
			const filename =
				filenameFromContentDisposition(response.headers.get('Content-Disposition')) ?? file.name;
			return { blob: await response.blob(), filename };
		},

		exportUrl,

		/** A plain fetch of the export; the caller names the file from the headers. */
		async fetchExport(sessionId: SessionId, format: ExportFormat, documentId?: string): Promise<ExportAnswer> {
			const response = await doFetch(exportUrl(sessionId, format, documentId));
			if (!response.ok) throw new Error(`export failed with HTTP ${response.status}`);
			return {
				blob: await response.blob(),
				contentDisposition: response.headers.get('Content-Disposition'),
				contentType: response.headers.get('Content-Type')
			};
		},

		/** Source of a document picture: the original in review mode, else the redacted one. */
		imageUrl: (documentId: string, imageId: string, viewMode: ViewMode, version: string | number) =>
			`${baseUrl}/api/documents/${seg(documentId)}/images/${seg(imageId)}` +
			`?mode=${viewMode === 'review' ? 'original' : 'redacted'}&v=${encodeURIComponent(String(version))}`
	};
}

export type ApiClient = ReturnType<typeof createApiClient>;

/** The page's client, set up for the build mode. */
export const api: ApiClient = createApiClient({ baseUrl: backendBaseUrl, credentials: credentialsMode });
