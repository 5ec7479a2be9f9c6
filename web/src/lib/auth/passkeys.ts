/**
 * The two passkey ceremonies: the backend hands out options, the browser's credential container
 * runs the ceremony with the user, the backend checks the result. Both the client and the
 * container are parameters so that the steps can run without a browser.
 */

import { api, type ApiClient } from '$lib/api';
import {
	assertionToJson,
	registrationToJson,
	toCreationOptions,
	toRequestOptions,
	type BrowserCredential
} from './webauthn';

type CeremonyClient = Pick<
	ApiClient,
	'passkeyRegisterBegin' | 'passkeyRegisterFinish' | 'passkeyAuthenticateBegin' | 'passkeyAuthenticateFinish'
>;

type Container = Pick<CredentialsContainer, 'create' | 'get'>;

/** The browser supports passkeys when the window has a `PublicKeyCredential` function. */
export function passkeysSupported(win: object = globalThis): boolean {
	return typeof (win as { PublicKeyCredential?: unknown }).PublicKeyCredential === 'function';
}

/** True for the error of a ceremony the user cancelled or let time out: nothing is shown for it. */
export function isCeremonyCancelled(error: unknown): boolean {
	return (error as { name?: unknown } | null)?.name === 'NotAllowedError';
}

/** Signs in with a passkey; the backend then holds the session. */
export async function signInWithPasskey(
	client: CeremonyClient = api,
	container: Container = navigator.credentials
): Promise<void> {
	const start = await client.passkeyAuthenticateBegin();
	const credential = await container.get({ publicKey: toRequestOptions(start.options) });
	if (!credential) throw new Error('passkey assertion cancelled');
	await client.passkeyAuthenticateFinish(start.challenge_id, assertionToJson(credential as unknown as BrowserCredential));
}

/** Adds a passkey for the signed-in user under `label` (null: none). */
export async function registerPasskey(
	label: string | null,
	client: CeremonyClient = api,
	container: Container = navigator.credentials
): Promise<void> {
	const start = await client.passkeyRegisterBegin();
	const credential = await container.create({ publicKey: toCreationOptions(start.options) });
	if (!credential) throw new Error('passkey creation cancelled');
	await client.passkeyRegisterFinish(
		start.challenge_id,
		registrationToJson(credential as unknown as BrowserCredential),
		label
	);
}
