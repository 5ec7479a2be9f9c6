/**
 * The stub backend's sign-in, passkey and first-run setup endpoints. Plain state a test reads and
 * changes: who is signed in, whether setup was done, the passkeys, and what each setup test, the
 * completion and a link request answer. The passkey ceremonies hand out fixed options for
 * "localhost" and take any credential: the browser tests check what the page sent, not the
 * cryptography.
 */

import type { OverrideAnswer, RecordedRequest } from './stubBackend';

export interface StubUser {
	email: string;
}

export interface StubPasskey {
	id: string;
	label: string | null;
	created_at: string;
	last_used_at: string | null;
}

/** What a setup test answers: a result (`ok`, `error`) or a failed call (`status`, `detail`). */
export type SetupTestAnswer = { ok: true } | { ok: false; error?: string } | { status: number; detail?: string };

/** The relying party of the ceremonies: the page is served from localhost for them. */
export const RP_ID = 'localhost';

/** Fixed challenges and user handle of the ceremonies (base64url). */
export const CEREMONY = {
	registerChallenge: 'cmVnaXN0ZXItY2hhbGxlbmdlLTAx',
	authenticateChallenge: 'YXV0aGVudGljYXRlLWNoYWxsZW5nZS0wMQ',
	userHandle: 'dXNlci0x'
};

export class StubAuth {
	configured = false;
	/** What the status says of backups (left out when undefined, as an older service would). */
	backupsAvailable: boolean | undefined = undefined;
	/** Signed-in user; GET /api/auth/me answers 401 without one. */
	user: StubUser | null = null;
	passkeys: StubPasskey[] = [];
	/** What test-smtp, test-bucket and test-path answer. */
	setupTests: Record<'smtp' | 'bucket' | 'path', SetupTestAnswer> = {
		smtp: { ok: true },
		bucket: { ok: true },
		path: { ok: true }
	};
	/** A refused completion (e.g. 400 with a message, 410); null: it succeeds. */
	completionRefusal: { status: number; detail?: string } | null = null;
	/** A refused link request; null: the link is "sent". */
	linkRequestRefusal: { status: number; detail?: string } | null = null;
	/** Sign-in link tokens the verify call accepts (each once). */
	validTokens = new Set<string>();
	/** Extra members of the ceremonies' options (e.g. a short timeout, allowCredentials). */
	registerOptions: Record<string, unknown> = {};
	authenticateOptions: Record<string, unknown> = {};
	/** The user a passkey sign-in makes. */
	passkeyUser: StubUser = { email: 'ana@example.com' };
	private nextId = 1;

	addPasskey(label: string | null, created_at = '2026-03-04T10:11:12Z', last_used_at: string | null = null): StubPasskey {
		const passkey = { id: `pk-${this.nextId++}`, label, created_at, last_used_at };
		this.passkeys.push(passkey);
		return passkey;
	}

	/** Answers the auth and setup endpoints; null for any other request. */
	route(req: RecordedRequest): OverrideAnswer | null {
		const { method, path } = req;
		const body = () => JSON.parse(req.body.toString('utf8') || 'null');
		if (path === '/api/setup/status' && method === 'GET') {
			return { body: { configured: this.configured, backups_available: this.backupsAvailable } };
		}
		const test = path.match(/^\/api\/setup\/test-(smtp|bucket|path)$/);
		if (test && method === 'POST') return testAnswer(this.setupTests[test[1] as 'smtp' | 'bucket' | 'path']);
		if (path === '/api/setup/complete' && method === 'POST') return this.complete(body());
		if (path === '/api/auth/me' && method === 'GET') {
			return this.user ? { body: this.user } : { status: 401, body: { detail: 'Not signed in' } };
		}
		if (path === '/api/auth/magic-link/request' && method === 'POST') {
			return this.linkRequestRefusal ? refusal(this.linkRequestRefusal) : { status: 204 };
		}
		if (path === '/api/auth/magic-link/verify' && method === 'POST') {
			const token = String(body()?.token ?? '');
			if (!this.validTokens.delete(token)) return { status: 401, body: { detail: 'Invalid or expired link' } };
			this.user = { email: 'ana@example.com' };
			return { status: 204 };
		}
		if (path === '/api/auth/logout' && method === 'POST') {
			this.user = null;
			return { status: 204 };
		}
		if (path.startsWith('/api/auth/passkey')) return this.passkeyRoute(method, path, body);
		return null;
	}

	private complete(body: { frontend_url?: string } | null): OverrideAnswer {
		if (this.completionRefusal) return refusal(this.completionRefusal);
		this.configured = true;
		return { body: { sign_in_link: `${body?.frontend_url ?? ''}/auth/callback?token=first-admin-token` } };
	}

	private passkeyRoute(method: string, path: string, body: () => unknown): OverrideAnswer | null {
		if (path === '/api/auth/passkeys' && method === 'GET') return { body: this.passkeys };
		const one = path.match(/^\/api\/auth\/passkeys\/([^/]+)$/);
		if (one && method === 'DELETE') {
			const before = this.passkeys.length;
			this.passkeys = this.passkeys.filter((p) => p.id !== decodeURIComponent(one[1]));
			return before === this.passkeys.length ? { status: 404, body: { detail: 'Passkey not found' } } : { status: 204 };
		}
		if (method !== 'POST') return null;
		if (path === '/api/auth/passkey/register/begin') {
			return {
				body: {
					challenge_id: 'register-1',
					options: {
						rp: { name: 'Brisel', id: RP_ID },
						user: { id: CEREMONY.userHandle, name: 'ana@example.com', displayName: 'ana@example.com' },
						challenge: CEREMONY.registerChallenge,
						pubKeyCredParams: [
							{ type: 'public-key', alg: -7 },
							{ type: 'public-key', alg: -257 }
						],
						timeout: 60000,
						authenticatorSelection: { residentKey: 'required', userVerification: 'preferred' },
						attestation: 'none',
						...this.registerOptions
					}
				}
			};
		}
		if (path === '/api/auth/passkey/register/finish') {
			const { label } = body() as { label: string | null };
			this.addPasskey(label, new Date().toISOString());
			return { status: 204 };
		}
		if (path === '/api/auth/passkey/authenticate/begin') {
			return {
				body: {
					challenge_id: 'authenticate-1',
					options: {
						challenge: CEREMONY.authenticateChallenge,
						rpId: RP_ID,
						timeout: 60000,
						userVerification: 'preferred',
						...this.authenticateOptions
					}
				}
			};
		}
		if (path === '/api/auth/passkey/authenticate/finish') {
			this.user = this.passkeyUser;
			return { status: 204 };
		}
		return null;
	}
}

function refusal({ status, detail }: { status: number; detail?: string }): OverrideAnswer {
	return { status, body: detail === undefined ? '' : { detail } };
}

function testAnswer(answer: SetupTestAnswer): OverrideAnswer {
	return 'status' in answer ? refusal(answer) : { body: answer };
}
