/**
 * First step of the rendering: the Markdown source of the view mode, with the text around the
 * entities escaped and each entity replaced by a marker that the Markdown renderer reads as plain
 * text ("\uE000" + its number + "\uE001", or other private-use characters when the document holds
 * these). The markers become the entities' elements once the HTML is sanitised (entities.ts):
 * the renderer and the sanitiser then spend no time on thousands of entity tags, and an entity's
 * text never reads as Markdown. Entity offsets are UTF-16 code units into the source.
 */
import type { DocumentContent, Span, ViewMode } from '$lib/api';

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

/** "&", "<", ">" and the double quotation mark as entities; the apostrophe stays. */
export function escapeHtml(text: string): string {
	return text.replace(/[&<>"]/g, (c) => ESCAPES[c]);
}

/** One entity drawn: its record, and in anonymized mode the source text it covers. */
export interface EntityPiece {
	span: Span;
	/** The source text of the range (shown in anonymized mode). */
	text: string;
}

export interface Markers {
	open: string;
	close: string;
}

export interface HighlightedSource {
	/** Markdown for the renderer. */
	text: string;
	/** Entity k stands in `text` as open + k + close. */
	pieces: EntityPiece[];
	markers: Markers;
}

interface Range {
	start: number;
	end: number;
	span: Span;
}

function rangeOf(span: Span, mode: ViewMode): Range {
	return mode === 'review'
		? { start: span.original_start, end: span.original_end, span }
		: { start: span.anonymized_start, end: span.anonymized_end, span };
}

/** Two private-use characters that the source does not hold. */
function markersFor(source: string): Markers {
	let code = 0xe000;
	while (source.includes(String.fromCharCode(code)) || source.includes(String.fromCharCode(code + 1))) code += 2;
	return { open: String.fromCharCode(code), close: String.fromCharCode(code + 1) };
}

/**
 * Keeps the spans whose range starts at 0 or later and ends after it starts; in text order, the
 * longer first for equal starts; a span that starts inside one already kept is skipped. Without
 * any span kept the source comes back unchanged, so that raw HTML in a plain document still
 * reaches the Markdown renderer (and then the sanitiser) as written.
 */
export function highlightSource(content: DocumentContent, mode: ViewMode): HighlightedSource {
	const source = mode === 'review' ? content.original_md : content.anonymized_md;
	const ranges = content.spans
		.map((span) => rangeOf(span, mode))
		.filter((r) => r.start >= 0 && r.end > r.start)
		.sort((a, b) => a.start - b.start || b.end - a.end);
	const markers = markersFor(source);
	const pieces: EntityPiece[] = [];
	if (ranges.length === 0) return { text: source, pieces, markers };

	const parts: string[] = [];
	let cursor = 0;
	for (const range of ranges) {
		if (range.start < cursor) continue;
		parts.push(escapeHtml(source.slice(cursor, range.start)), markers.open + pieces.length + markers.close);
		pieces.push({ span: range.span, text: source.slice(range.start, range.end) });
		cursor = range.end;
	}
	parts.push(escapeHtml(source.slice(cursor)));
	return { text: parts.join(''), pieces, markers };
}
