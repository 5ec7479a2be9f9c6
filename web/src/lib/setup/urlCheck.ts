/**
 * The public address of a new installation: the address alone, on the standard port, with the
 * scheme the certificate mode serves, and for an automatic public certificate a name that a
 * public certificate authority can check.
 */

import type { TlsMode } from '$lib/api';

export type UrlProblem = 'invalid' | 'port' | 'path' | 'scheme' | 'notPublic';

const LOCAL_SUFFIXES = ['.localhost', '.local', '.internal', '.home.arpa'];

/** A host name a public certificate can be had for: a dotted name that is neither an address nor local. */
export function isPublicHost(host: string): boolean {
	if (host.startsWith('[')) return false;
	if (/^\d+\.\d+\.\d+\.\d+$/.test(host)) return false;
	if (!host.includes('.') || host === 'localhost') return false;
	return !LOCAL_SUFFIXES.some((suffix) => host.endsWith(suffix));
}

/**
 * The text after the scheme's "//" split at the end of the authority. Read from the text as
 * typed: the URL parser drops a default port (":443") and an empty query ("?"), which the
 * address must not have either.
 */
function splitAuthority(text: string): { authority: string; rest: string } {
	const start = text.indexOf('//') + 2;
	const end = text.slice(start).search(/[/?#\\]/);
	return end < 0
		? { authority: text.slice(start), rest: '' }
		: { authority: text.slice(start, start + end), rest: text.slice(start + end) };
}

function namesPort(authority: string): boolean {
	const hostPort = authority.slice(authority.lastIndexOf('@') + 1);
	const afterHost = hostPort.startsWith('[') ? hostPort.slice(hostPort.indexOf(']') + 1) : hostPort;
	return afterHost.includes(':');
}

/** The first problem of `url` with the certificate mode `mode`, or null when there is none. */
export function urlProblem(url: string, mode: TlsMode): UrlProblem | null {
	const text = url.trim();
	if (!/^https?:\/\/./.test(text)) return 'invalid';
	let parsed: URL;
	try {
		parsed = new URL(text);
	} catch {
		return 'invalid';
	}
	if (!parsed.hostname) return 'invalid';
	const { authority, rest } = splitAuthority(text);
	if (parsed.port !== '' || namesPort(authority)) return 'port';
	if ((rest !== '' && rest !== '/') || parsed.pathname !== '/' || parsed.search !== '' || parsed.hash !== '') return 'path';
	if (parsed.protocol !== (mode === 'none' ? 'http:' : 'https:')) return 'scheme';
	if (mode === 'acme' && !isPublicHost(parsed.hostname)) return 'notPublic';
	return null;
}
