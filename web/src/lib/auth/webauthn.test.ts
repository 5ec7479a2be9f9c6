import { describe, expect, test } from 'vitest';
import { bytesToBase64url } from './base64url';
import {
	assertionToJson,
	registrationToJson,
	toCreationOptions,
	toRequestOptions,
	type BrowserCredential
} from './webauthn';

const bytes = (...values: number[]) => new Uint8Array(values);
const b64 = (...values: number[]) => bytesToBase64url(bytes(...values));

describe('options from the backend', () => {
	test('creation options: binary members decoded, listed members kept, anything else dropped', () => {
		const options = toCreationOptions({
			rp: { name: 'Brisel', id: 'brisel.example.com' },
			user: { id: b64(1, 2, 3), name: 'ana@example.com', displayName: 'Ana', icon: 'x.png' },
			challenge: b64(9, 8, 7, 6),
			pubKeyCredParams: [{ type: 'public-key', alg: -7 }],
			timeout: 60000,
			authenticatorSelection: { residentKey: 'required', userVerification: 'preferred' },
			attestation: 'none',
			excludeCredentials: [{ type: 'public-key', id: b64(5, 5), transports: ['usb'], extra: 1 }],
			extensions: { credProps: true },
			hints: ['security-key'],
			mediation: 'conditional'
		});
		expect(options).toEqual({
			rp: { name: 'Brisel', id: 'brisel.example.com' },
			user: { id: bytes(1, 2, 3), name: 'ana@example.com', displayName: 'Ana' },
			challenge: bytes(9, 8, 7, 6),
			pubKeyCredParams: [{ type: 'public-key', alg: -7 }],
			timeout: 60000,
			authenticatorSelection: { residentKey: 'required', userVerification: 'preferred' },
			attestation: 'none',
			excludeCredentials: [{ type: 'public-key', id: bytes(5, 5), transports: ['usb'] }]
		});
	});

	test('request options: binary members decoded, listed members kept, anything else dropped', () => {
		const options = toRequestOptions({
			challenge: b64(4, 4, 4),
			timeout: 30000,
			rpId: 'brisel.example.com',
			userVerification: 'required',
			allowCredentials: [{ type: 'public-key', id: b64(7) }],
			extensions: { appid: 'https://evil.example' },
			user: { id: b64(1) }
		});
		expect(options).toEqual({
			challenge: bytes(4, 4, 4),
			timeout: 30000,
			rpId: 'brisel.example.com',
			userVerification: 'required',
			allowCredentials: [{ type: 'public-key', id: bytes(7) }]
		});
	});

	test('optional members that are absent stay absent', () => {
		const options = toRequestOptions({ challenge: b64(1) });
		expect(Object.keys(options)).toEqual(['challenge']);
		const creation = toCreationOptions({ challenge: b64(1), user: { id: b64(2) } });
		expect(Object.keys(creation).sort()).toEqual(['challenge', 'user']);
	});

	test.each([
		['no challenge', () => toRequestOptions({ timeout: 1 }), /challenge/],
		['no user id', () => toCreationOptions({ challenge: b64(1), user: { name: 'a' } }), /user id/],
		['no user at all', () => toCreationOptions({ challenge: b64(1) }), /user id/],
		['a credential without id', () => toRequestOptions({ challenge: b64(1), allowCredentials: [{ type: 'public-key' }] }), /credential id/],
		['a credential list that is not a list', () => toRequestOptions({ challenge: b64(1), allowCredentials: {} }), /not a list/]
	])('options with %s fail with a readable message', (_name, convert, message) => {
		expect(convert).toThrow(message);
	});
});

function credential(response: object, attachment?: string | null): BrowserCredential {
	return {
		id: 'cred-id',
		rawId: bytes(0xfb, 0xff).buffer,
		type: 'public-key',
		response: response as AuthenticatorResponse,
		authenticatorAttachment: attachment,
		getClientExtensionResults: () => ({ credProps: { rk: true } })
	};
}

describe('credentials to the backend', () => {
	test('a registration carries the attestation and the client data as base64url', () => {
		const json = registrationToJson(
			credential(
				{ attestationObject: bytes(1, 2).buffer, clientDataJSON: bytes(3).buffer, getTransports: () => ['usb'] },
				'cross-platform'
			)
		);
		expect(json).toEqual({
			id: 'cred-id',
			rawId: '-_8',
			type: 'public-key',
			response: { attestationObject: 'AQI', clientDataJSON: 'Aw' },
			clientExtensionResults: { credProps: { rk: true } },
			authenticatorAttachment: 'cross-platform'
		});
	});

	test('an assertion carries its four fields; the user handle is null when the authenticator gives none', () => {
		const assertion = { authenticatorData: bytes(1).buffer, clientDataJSON: bytes(2).buffer, signature: bytes(3).buffer };
		expect(assertionToJson(credential({ ...assertion, userHandle: bytes(0xff, 0xfe).buffer }, 'platform')).response).toEqual({
			authenticatorData: 'AQ',
			clientDataJSON: 'Ag',
			signature: 'Aw',
			userHandle: '__4'
		});
		expect((assertionToJson(credential({ ...assertion, userHandle: null })).response as { userHandle: unknown }).userHandle).toBeNull();
	});

	test.each([null, undefined, ''])('no attachment (%s) leaves the member out', (attachment) => {
		const json = assertionToJson(
			credential({ authenticatorData: bytes(1).buffer, clientDataJSON: bytes(2).buffer, signature: bytes(3).buffer, userHandle: null }, attachment)
		);
		expect(json).not.toHaveProperty('authenticatorAttachment');
	});
});
