/**
 * The address a sign-in link was last requested for, kept for this tab in session storage so that
 * the check-your-e-mail screen can name it and send the link again. Refused storage (privacy
 * settings) only loses the address.
 */

export const PENDING_EMAIL_KEY = 'brisel-pending-email';

export function rememberPendingEmail(email: string): void {
	try {
		sessionStorage.setItem(PENDING_EMAIL_KEY, email);
	} catch {
		// see above
	}
}

/** The remembered address, or null. It stays, so that a reload still shows it. */
export function pendingEmail(): string | null {
	try {
		return sessionStorage.getItem(PENDING_EMAIL_KEY) || null;
	} catch {
		return null;
	}
}
