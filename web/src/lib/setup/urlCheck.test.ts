import { describe, expect, test } from 'vitest';
import type { TlsMode } from '$lib/api';
import { isPublicHost, urlProblem, type UrlProblem } from './urlCheck';

const CASES: [string, TlsMode, UrlProblem | null][] = [
	// Accepted
	['https://brisel.example.com', 'files', null],
	['https://brisel.example.com/', 'internal', null],
	['  https://brisel.example.com  ', 'acme', null],
	['http://brisel.example.com', 'none', null],
	['https://192.168.1.20', 'internal', null],
	['https://brisel.local', 'files', null],
	['http://localhost', 'none', null],
	// 1. not an address
	['', 'files', 'invalid'],
	['brisel.example.com', 'files', 'invalid'],
	['https://', 'files', 'invalid'],
	['ftp://brisel.example.com', 'files', 'invalid'],
	['HTTPS://brisel.example.com', 'files', 'invalid'],
	['https://bri sel.example.com', 'files', 'invalid'],
	['https://exa[mple.com', 'files', 'invalid'],
	// 2. a port, also the default one the URL parser would drop
	['https://brisel.example.com:8741', 'files', 'port'],
	['https://brisel.example.com:443', 'files', 'port'],
	['http://brisel.example.com:80/', 'none', 'port'],
	['https://brisel.example.com:', 'files', 'port'],
	['https://[::1]:8443', 'internal', 'port'],
	// 3. a path, a query or a fragment, even an empty one
	['https://brisel.example.com/brisel', 'files', 'path'],
	['https://brisel.example.com//', 'files', 'path'],
	['https://brisel.example.com/?x=1', 'files', 'path'],
	['https://brisel.example.com?', 'files', 'path'],
	['https://brisel.example.com#top', 'files', 'path'],
	['https://brisel.example.com/#', 'files', 'path'],
	// 4. the scheme the certificate mode serves
	['http://brisel.example.com', 'files', 'scheme'],
	['http://brisel.example.com', 'internal', 'scheme'],
	['http://brisel.example.com', 'acme', 'scheme'],
	['https://brisel.example.com', 'none', 'scheme'],
	// the first problem wins: a port before a path, a path before the scheme
	['http://brisel.example.com:8741/x', 'files', 'port'],
	['http://brisel.example.com/x', 'files', 'path'],
	// 5. a public name for an automatic certificate
	['https://192.168.1.20', 'acme', 'notPublic'],
	['https://localhost', 'acme', 'notPublic'],
	['https://brisel.local', 'acme', 'notPublic'],
	['https://[::1]', 'acme', 'notPublic'],
	['https://brisel', 'acme', 'notPublic'],
	['https://app.localhost', 'acme', 'notPublic'],
	['https://nas.internal', 'acme', 'notPublic'],
	['https://nas.home.arpa', 'acme', 'notPublic'],
	['https://brisel.example.com', 'acme', null]
];

describe('public address check', () => {
	test.each(CASES)('%j with mode %s: %s', (url, mode, problem) => {
		expect(urlProblem(url, mode)).toBe(problem);
	});
});

describe('public host names', () => {
	test.each([
		['brisel.example.com', true],
		['example.fr', true],
		['brisel.localhost.example.com', true],
		['1.2.3.4.example.com', true],
		['10.0.0.1', false],
		['[2001:db8::1]', false],
		['localhost', false],
		['intranet', false],
		['brisel.localhost', false],
		['printer.local', false],
		['db.internal', false],
		['box.home.arpa', false]
	])('%s: %s', (host, expected) => {
		expect(isPublicHost(host)).toBe(expected);
	});
});
