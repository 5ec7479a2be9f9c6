/** How a setup step reads a failed backend call. */

import { serverMessage, type SetupTestResult, type TlsMode } from '$lib/api';
import { messageOr } from '$lib/auth/messages';

/** A test's result; a failure's `message` null stands for the generic text. */
export type TestState =
	| { kind: 'idle' }
	| { kind: 'running' }
	| { kind: 'ok' }
	| { kind: 'failed'; message: string | null };

/** The server's own message in a failed call's error, or null. */
export function serverMessageOf(error: unknown): string | null {
	return serverMessage(messageOr(error, '')) || null;
}

/** Runs one test call: `ok` false fails with the answer's `error`, a failed call with the server's message. */
export async function testOutcome(call: () => Promise<SetupTestResult>): Promise<TestState> {
	try {
		const result = await call();
		return result.ok ? { kind: 'ok' } : { kind: 'failed', message: result.error || null };
	} catch (error) {
		return { kind: 'failed', message: serverMessageOf(error) };
	}
}

export type CompletionFailure =
	| { alreadyDone: true }
	| { alreadyDone: false; message: string | null; fixCertificate: boolean };

const CERTIFICATE_WORD = /\b(?:cert|key|tls)\b/i;

/**
 * A refused completion: 410 means set up before; a 400 whose message speaks of the certificate
 * files (the words "cert", "key" or "tls") offers to go back to them.
 */
export function readCompletionFailure(error: unknown, mode: TlsMode): CompletionFailure {
	const text = messageOr(error, '');
	if (text.startsWith('API 410')) return { alreadyDone: true };
	const message = serverMessageOf(error);
	const fixCertificate =
		mode === 'files' && text.startsWith('API 400') && message !== null && CERTIFICATE_WORD.test(message);
	return { alreadyDone: false, message, fixCertificate };
}
