import { describe, expect, test } from 'vitest';
import { base64urlToBytes, bytesToBase64url } from './base64url';

const bytes = (...values: number[]) => new Uint8Array(values);

// Lengths 0 to 4 cover every padding case; 0xfb 0xff and 0xff 0xfe give "+" and "/" in standard base64.
const CASES: [string, Uint8Array, string][] = [
	['empty', bytes(), ''],
	['one byte (two "=" dropped)', bytes(0x66), 'Zg'],
	['two bytes (one "=" dropped)', bytes(0x66, 0x6f), 'Zm8'],
	['three bytes (no padding)', bytes(0x66, 0x6f, 0x6f), 'Zm9v'],
	['four bytes', bytes(0x66, 0x6f, 0x6f, 0x62), 'Zm9vYg'],
	['"+" becomes "-"', bytes(0xfb, 0xff), '-_8'],
	['"/" becomes "_"', bytes(0xff, 0xfe), '__4']
];

describe('base64url', () => {
	test.each(CASES)('%s', (_name, data, text) => {
		expect(bytesToBase64url(data)).toBe(text);
		expect(base64urlToBytes(text)).toEqual(data);
	});

	test('every byte value goes there and back', () => {
		const all = Uint8Array.from({ length: 256 }, (_, i) => i);
		const encoded = bytesToBase64url(all);
		expect(encoded).not.toMatch(/[+/=]/);
		expect(base64urlToBytes(encoded)).toEqual(all);
	});

	test('padded input decodes as well', () => {
		expect(base64urlToBytes('Zg==')).toEqual(bytes(0x66));
		expect(base64urlToBytes('Zm8=')).toEqual(bytes(0x66, 0x6f));
	});

	test('a view into a larger buffer encodes only its own bytes', () => {
		const buffer = bytes(1, 0x66, 0x6f, 2);
		expect(bytesToBase64url(new Uint8Array(buffer.buffer, 1, 2))).toBe('Zm8');
		expect(bytesToBase64url(buffer.buffer)).toBe('AWZvAg');
	});

	test('text that is not base64 is refused', () => {
		expect(() => base64urlToBytes('a$b')).toThrow();
	});
});
