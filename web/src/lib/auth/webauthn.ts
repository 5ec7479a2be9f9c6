/**
 * Between the backend's JSON form of WebAuthn options and credentials and the browser's binary
 * form. Only the members the ceremonies need cross over: options from the backend could carry
 * anything, and the browser's credential objects carry more than the backend reads.
 */

import { base64urlToBytes, bytesToBase64url } from './base64url';

type Json = Record<string, unknown>;

/** The members of `source` named in `keys` that it has (absent and undefined ones are left out). */
function pick(source: Json, keys: readonly string[]): Json {
	const picked: Json = {};
	for (const key of keys) if (source[key] !== undefined) picked[key] = source[key];
	return picked;
}

function bytesOf(source: Json, key: string, what: string): Uint8Array<ArrayBuffer> {
	const value = source[key];
	if (typeof value !== 'string') throw new Error(`the passkey options have no ${what}`);
	return base64urlToBytes(value);
}

function asObject(value: unknown): Json {
	return value !== null && typeof value === 'object' ? (value as Json) : {};
}

/** Credential descriptors with their ids decoded; `type` and `transports` as they are. */
function descriptors(list: unknown): Json[] {
	if (!Array.isArray(list)) throw new Error('the passkey options have a credential list that is not a list');
	return list.map((entry) => {
		const json = asObject(entry);
		return { ...pick(json, ['type', 'transports']), id: bytesOf(json, 'id', 'credential id') };
	});
}

/** Creation options (registration) for the browser's create ceremony. */
export function toCreationOptions(json: Json): PublicKeyCredentialCreationOptions {
	const user = asObject(json.user);
	const options: Json = {
		...pick(json, ['rp', 'pubKeyCredParams', 'timeout', 'authenticatorSelection', 'attestation']),
		user: { ...pick(user, ['name', 'displayName']), id: bytesOf(user, 'id', 'user id') },
		challenge: bytesOf(json, 'challenge', 'challenge')
	};
	if (json.excludeCredentials !== undefined) options.excludeCredentials = descriptors(json.excludeCredentials);
	return options as unknown as PublicKeyCredentialCreationOptions;
}

/** Request options (assertion) for the browser's get ceremony. */
export function toRequestOptions(json: Json): PublicKeyCredentialRequestOptions {
	const options: Json = {
		...pick(json, ['timeout', 'rpId', 'userVerification']),
		challenge: bytesOf(json, 'challenge', 'challenge')
	};
	if (json.allowCredentials !== undefined) options.allowCredentials = descriptors(json.allowCredentials);
	return options as unknown as PublicKeyCredentialRequestOptions;
}

/** What the conversions read of a browser credential. */
export interface BrowserCredential {
	id: string;
	rawId: ArrayBuffer;
	type: string;
	response: AuthenticatorResponse;
	authenticatorAttachment?: string | null;
	getClientExtensionResults(): AuthenticationExtensionsClientOutputs;
}

function credentialJson(credential: BrowserCredential, response: Json): Json {
	const json: Json = {
		id: credential.id,
		rawId: bytesToBase64url(credential.rawId),
		type: credential.type,
		response,
		clientExtensionResults: credential.getClientExtensionResults()
	};
	if (credential.authenticatorAttachment) json.authenticatorAttachment = credential.authenticatorAttachment;
	return json;
}

/** A new passkey, for `register/finish`. */
export function registrationToJson(credential: BrowserCredential): Json {
	const response = credential.response as AuthenticatorAttestationResponse;
	return credentialJson(credential, {
		attestationObject: bytesToBase64url(response.attestationObject),
		clientDataJSON: bytesToBase64url(response.clientDataJSON)
	});
}

/** A signed challenge, for `authenticate/finish`. */
export function assertionToJson(credential: BrowserCredential): Json {
	const response = credential.response as AuthenticatorAssertionResponse;
	return credentialJson(credential, {
		authenticatorData: bytesToBase64url(response.authenticatorData),
		clientDataJSON: bytesToBase64url(response.clientDataJSON),
		signature: bytesToBase64url(response.signature),
		userHandle: response.userHandle ? bytesToBase64url(response.userHandle) : null
	});
}
