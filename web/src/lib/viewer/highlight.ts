/**
 * First step of the rendering: the Markdown source of the view mode with every entity wrapped in
 * its highlight element. Entity offsets are UTF-16 code units into that source.
 */
import type { DocumentContent, Span, ViewMode } from '$lib/api';
import { entityColour } from './colours';

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

/** "&", "<", ">" and the double quotation mark as entities; the apostrophe stays. */
export function escapeHtml(text: string): string {
	return text.replace(/[&<>"]/g, (c) => ESCAPES[c]);
}

function withBreaks(escaped: string): string {
	return escaped.replace(/\n/g, '<br>');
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

function entityElement(range: Range, source: string, mode: ViewMode): string {
	const { span } = range;
	const inner =
		mode === 'review'
			? `<span class="entity-label">${withBreaks(escapeHtml(span.pseudonym))}</span>` +
				`<span class="entity-text">${withBreaks(escapeHtml(span.original_text))}</span>`
			: withBreaks(escapeHtml(source.slice(range.start, range.end)));
	return (
		`<span class="pii-span pii-entity" style="--entity-color: ${entityColour(span.entity_type)}"` +
		` data-mapping-id="${span.id}" data-entity-type="${escapeHtml(span.entity_type)}">${inner}</span>`
	);
}

/**
 * The source with its entities highlighted and the text around them escaped. Without any usable
 * span the source comes back unchanged, so that raw HTML in a plain document still reaches the
 * Markdown renderer (and then the sanitiser) as written.
 */
export function highlightSource(content: DocumentContent, mode: ViewMode): string {
	const source = mode === 'review' ? content.original_md : content.anonymized_md;
	const ranges = content.spans
		.map((span) => rangeOf(span, mode))
		.filter((r) => r.start >= 0 && r.end > r.start)
		// Same start: the longer span first, so that it wins and the shorter one is skipped.
		.sort((a, b) => a.start - b.start || b.end - a.end);
	if (ranges.length === 0) return source;

	const parts: string[] = [];
	let cursor = 0;
	for (const range of ranges) {
		if (range.start < cursor) continue; // overlaps an entity already drawn
		parts.push(escapeHtml(source.slice(cursor, range.start)), entityElement(range, source, mode));
		cursor = range.end;
	}
	parts.push(escapeHtml(source.slice(cursor)));
	return parts.join('');
}
