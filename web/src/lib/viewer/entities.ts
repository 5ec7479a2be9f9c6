/**
 * The entities' elements, put in place of their markers (highlight.ts) once the HTML is sanitised.
 * They are built with the DOM's own calls, text as text, so nothing in them is ever read as HTML.
 */
import type { ViewMode } from '$lib/api';
import { entityColour } from './colours';
import type { EntityPiece, HighlightedSource } from './highlight';

/** Text with its line feeds as line breaks. */
function appendLines(parent: HTMLElement, text: string): void {
	const lines = text.split('\n');
	lines.forEach((line, i) => {
		if (i > 0) parent.append(parent.ownerDocument.createElement('br'));
		if (line !== '') parent.append(line);
	});
}

function child(parent: HTMLElement, className: string, text: string): void {
	const element = parent.ownerDocument.createElement('span');
	element.className = className;
	appendLines(element, text);
	parent.append(element);
}

/**
 * A `span.pii-span.pii-entity` with the entity's colour and ids; in review mode its pseudonym as a
 * label before its original text (the record's, which may differ from the source), in anonymized
 * mode the source text it covers.
 */
export function entityElement(doc: Document, piece: EntityPiece, mode: ViewMode): HTMLElement {
	const { span } = piece;
	const element = doc.createElement('span');
	element.className = 'pii-span pii-entity';
	element.setAttribute('style', `--entity-color: ${entityColour(span.entity_type)}`);
	element.setAttribute('data-mapping-id', String(span.id));
	element.setAttribute('data-entity-type', span.entity_type);
	if (mode === 'review') {
		child(element, 'entity-label', span.pseudonym);
		child(element, 'entity-text', span.original_text);
	} else {
		appendLines(element, piece.text);
	}
	return element;
}

/** Replaces every marker found in the text of `root` by its entity's element. */
export function insertEntities(root: Node, highlighted: HighlightedSource, mode: ViewMode): void {
	const { pieces, markers } = highlighted;
	if (pieces.length === 0) return;
	const doc = root.ownerDocument ?? (root as Document);
	const pattern = new RegExp(`${markers.open}(\\d+)${markers.close}`, 'g');
	const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
	const holders: Text[] = [];
	for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
		if ((node as Text).data.includes(markers.open)) holders.push(node as Text);
	}
	// Each entity element is built once and copied for its later occurrences.
	const built = new Map<string, HTMLElement>();
	const keyOf = ({ span, text }: EntityPiece) =>
		[span.id, span.entity_type, span.pseudonym, span.original_text, mode === 'review' ? '' : text].join('\u0000');
	for (const node of holders) {
		const text = node.data;
		const replacement = doc.createDocumentFragment();
		let cursor = 0;
		for (const match of text.matchAll(pattern)) {
			const piece = pieces[Number(match[1])];
			if (piece === undefined) continue;
			if (match.index > cursor) replacement.append(text.slice(cursor, match.index));
			const key = keyOf(piece);
			let element = built.get(key);
			if (element === undefined) built.set(key, (element = entityElement(doc, piece, mode)));
			else element = element.cloneNode(true) as HTMLElement;
			replacement.append(element);
			cursor = match.index + match[0].length;
		}
		if (cursor < text.length) replacement.append(text.slice(cursor));
		node.replaceWith(replacement);
	}
}
