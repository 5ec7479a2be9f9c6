/**
 * Chromium's virtual authenticator, through the DevTools protocol: passkey ceremonies in the
 * browser tests run for real, with no device and no prompt.
 */

import type { Page } from '@playwright/test';
import { generateKeyPairSync, randomBytes } from 'node:crypto';

export interface VirtualAuthenticator {
	/** Puts a discoverable passkey for `rpId` with this user handle (bytes) on the authenticator; answers its id (bytes). */
	addPasskey(rpId: string, userHandle: Buffer): Promise<Buffer>;
}

/** A platform authenticator with user verification that confirms at once. */
export async function addVirtualAuthenticator(page: Page): Promise<VirtualAuthenticator> {
	const cdp = await page.context().newCDPSession(page);
	await cdp.send('WebAuthn.enable');
	const { authenticatorId } = await cdp.send('WebAuthn.addVirtualAuthenticator', {
		options: {
			protocol: 'ctap2',
			transport: 'internal',
			hasResidentKey: true,
			hasUserVerification: true,
			isUserVerified: true,
			automaticPresenceSimulation: true
		}
	});
	return {
		async addPasskey(rpId, userHandle) {
			const credentialId = randomBytes(16);
			const { privateKey } = generateKeyPairSync('ec', { namedCurve: 'prime256v1' });
			// The protocol's binary members are standard base64.
			await cdp.send('WebAuthn.addCredential', {
				authenticatorId,
				credential: {
					credentialId: credentialId.toString('base64'),
					isResidentCredential: true,
					rpId,
					privateKey: privateKey.export({ format: 'der', type: 'pkcs8' }).toString('base64'),
					userHandle: userHandle.toString('base64'),
					signCount: 0
				}
			});
			return credentialId;
		}
	};
}

/** The client data a credential carries (its `clientDataJSON`, base64url), read. */
export function clientData(base64url: string): { type: string; challenge: string; origin: string } {
	return JSON.parse(Buffer.from(base64url, 'base64url').toString('utf8'));
}
