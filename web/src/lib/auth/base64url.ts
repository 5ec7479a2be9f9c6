/**
 * Base64url without padding (RFC 4648, URL-safe alphabet): the form every binary WebAuthn field
 * takes in the JSON exchanged with the backend.
 */

/** Bytes of a base64url text; padding is optional. Throws on text that is not base64. */
export function base64urlToBytes(text: string): Uint8Array<ArrayBuffer> {
	const padded = text.padEnd(text.length + ((4 - (text.length % 4)) % 4), '=');
	const binary = atob(padded.replace(/-/g, '+').replace(/_/g, '/'));
	const bytes = new Uint8Array(binary.length);
	for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
	return bytes;
}

/** Base64url text of the bytes, without padding. */
export function bytesToBase64url(data: ArrayBuffer | ArrayBufferView): string {
	const bytes =
		data instanceof ArrayBuffer ? new Uint8Array(data) : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
	let binary = '';
	for (const byte of bytes) binary += String.fromCharCode(byte);
	return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}
