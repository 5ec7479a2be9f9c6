/**
 * The two failures of a backend call. `NetworkError`: no answer arrived (the fetch itself
 * failed), so what the screen shows may be stale. `ApiError`: an answer arrived with a status
 * outside 200–299.
 */

export class NetworkError extends Error {
	readonly cause: unknown;

	constructor(cause: unknown) {
		super(`Network error: ${cause instanceof Error ? cause.message : String(cause)}`);
		this.name = 'NetworkError';
		this.cause = cause;
	}
}

export class ApiError extends Error {
	readonly status: number;
	/** The body's JSON `detail` member (a string or an object) when it has one, else the body text. */
	readonly detail: unknown;

	constructor(status: number, detail: unknown, message: string) {
		super(message);
		this.name = 'ApiError';
		this.status = status;
		this.detail = detail;
	}
}

/** The `ApiError` for a failure answer whose body text is `body`: message "API {status}: {body}". */
export function apiErrorFromBody(status: number, body: string): ApiError {
	let detail: unknown = body;
	try {
		const parsed: unknown = JSON.parse(body);
		if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) {
			const member = (parsed as Record<string, unknown>).detail;
			if (member !== null && member !== undefined) detail = member;
		}
	} catch {
		// not JSON: the detail is the body text
	}
	return new ApiError(status, detail, `API ${status}: ${body}`);
}

/** The object `detail` of an `ApiError` (the form that carries a `code`), else null. */
export function errorDetailObject(error: unknown): Record<string, unknown> | null {
	if (!(error instanceof ApiError)) return null;
	const { detail } = error;
	if (detail === null || typeof detail !== 'object' || Array.isArray(detail)) return null;
	return detail as Record<string, unknown>;
}

/** The `code` of an `ApiError`'s object detail, such as "merge_confirmation_required". */
export function errorDetailCode(error: unknown): string | null {
	const code = errorDetailObject(error)?.code;
	return typeof code === 'string' ? code : null;
}

/**
 * The server's own message inside an error text of the form "API {status}: {body}": the body's
 * string `detail` when it is JSON with one, else the body text. Null for any other text.
 */
export function serverMessage(message: string): string | null {
	const match = /^API \d+: ([\s\S]*)$/.exec(message);
	if (!match) return null;
	const body = match[1];
	try {
		const parsed: unknown = JSON.parse(body);
		if (parsed !== null && typeof parsed === 'object') {
			const detail = (parsed as Record<string, unknown>).detail;
			if (typeof detail === 'string') return detail;
		}
	} catch {
		// not JSON
	}
	return body;
}
