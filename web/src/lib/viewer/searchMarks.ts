/**
 * The in-document search: every match of the query in the text between tags is wrapped in
 * `<mark class="search-match" data-search-idx="k">`. Tags, and the text of style elements, are
 * left untouched; character references are read as the characters they stand for.
 */
import { escapeHtml } from './highlight';

/** A comment or a tag, quoted attribute values included. */
const MARKUP = /<!--[\s\S]*?-->|<(?:[^>"']|"[^"]*"|'[^']*')*>/g;
const REFERENCE = /&(?:#(\d+)|#x([0-9a-f]+)|([a-z]+));/gi;
const NAMED: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };

function decodeText(text: string): string {
	if (!text.includes('&')) return text;
	return text.replace(REFERENCE, (whole, dec?: string, hex?: string, name?: string) => {
		if (dec) return String.fromCodePoint(Number(dec));
		if (hex) return String.fromCodePoint(parseInt(hex, 16));
		return NAMED[name!.toLowerCase()] ?? whole;
	});
}

export function escapeRegExp(text: string): string {
	return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

export interface MarkedHtml {
	html: string;
	count: number;
}

export function markSearchMatches(html: string, query: string): MarkedHtml {
	const wanted = query.trim();
	if (wanted === '') return { html, count: 0 };
	const pattern = new RegExp(escapeRegExp(wanted), 'gi');
	let count = 0;

	const markText = (raw: string): string => {
		const text = decodeText(raw);
		pattern.lastIndex = 0;
		if (!pattern.test(text)) return raw;
		pattern.lastIndex = 0;
		let out = '';
		let cursor = 0;
		for (const match of text.matchAll(pattern)) {
			out += escapeHtml(text.slice(cursor, match.index));
			out += `<mark class="search-match" data-search-idx="${count++}">${escapeHtml(match[0])}</mark>`;
			cursor = match.index + match[0].length;
		}
		return out + escapeHtml(text.slice(cursor));
	};

	let out = '';
	let cursor = 0;
	let inStyle = false;
	for (const tag of html.matchAll(MARKUP)) {
		const text = html.slice(cursor, tag.index);
		out += inStyle ? text : markText(text);
		out += tag[0];
		const name = /^<(\/?)style\b/i.exec(tag[0]);
		if (name) inStyle = name[1] === '';
		cursor = tag.index + tag[0].length;
	}
	out += markText(html.slice(cursor));
	return { html: out, count };
}
