/** What the sign-in screens show for a failure. */

/**
 * The error's own message (for an `ApiError` "API {status}: {body}"), or `fallback` for an error
 * without one.
 */
export function messageOr(error: unknown, fallback: string): string {
	const message = (error as { message?: unknown } | null)?.message;
	return typeof message === 'string' && message !== '' ? message : fallback;
}
