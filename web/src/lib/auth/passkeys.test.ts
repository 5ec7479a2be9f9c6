import { describe, expect, test, vi } from 'vitest';
import { bytesToBase64url } from './base64url';
import { isCeremonyCancelled, passkeysSupported, registerPasskey, signInWithPasskey } from './passkeys';

const challenge = bytesToBase64url(new Uint8Array([1, 2, 3]));

function fakeClient() {
	return {
		passkeyRegisterBegin: vi.fn(async () => ({ challenge_id: 'c-1', options: { challenge, user: { id: challenge } } })),
		passkeyRegisterFinish: vi.fn(async () => undefined),
		passkeyAuthenticateBegin: vi.fn(async () => ({ challenge_id: 'c-2', options: { challenge } })),
		passkeyAuthenticateFinish: vi.fn(async () => undefined)
	};
}

describe('passkey ceremonies', () => {
	test('a ceremony the browser ends without a credential fails and finishes nothing', async () => {
		const client = fakeClient();
		const container = { create: vi.fn(async () => null), get: vi.fn(async () => null) };
		await expect(registerPasskey('Laptop', client, container)).rejects.toThrow('passkey creation cancelled');
		await expect(signInWithPasskey(client, container)).rejects.toThrow('passkey assertion cancelled');
		expect(client.passkeyRegisterFinish).not.toHaveBeenCalled();
		expect(client.passkeyAuthenticateFinish).not.toHaveBeenCalled();
		// The browser got the decoded challenge.
		expect(container.get.mock.calls[0]).toEqual([{ publicKey: { challenge: new Uint8Array([1, 2, 3]) } }]);
	});

	test('the user cancelling (NotAllowedError) is told apart from other failures', () => {
		expect(isCeremonyCancelled(new DOMException('The operation either timed out or was not allowed.', 'NotAllowedError'))).toBe(true);
		expect(isCeremonyCancelled(new DOMException('bad rp id', 'SecurityError'))).toBe(false);
		expect(isCeremonyCancelled(new Error('passkey assertion cancelled'))).toBe(false);
		expect(isCeremonyCancelled(null)).toBe(false);
	});

	test.each([
		[{ PublicKeyCredential: function PublicKeyCredential() {} }, true],
		[{ PublicKeyCredential: {} }, false],
		[{}, false]
	])('passkey support of %o is %s', (win, supported) => {
		expect(passkeysSupported(win)).toBe(supported);
	});
});
