/**
 * The in-document search: every match of the query in the text of the rendered document is
 * wrapped in `<mark class="search-match" data-search-idx="k">`, k counting from 0 in document
 * order. Only the document's text is searched: never tags or attribute values, nor the text of
 * style elements or of the viewer's own restore buttons.
 */

const MARK_CLASS = 'search-match';
const NOT_SEARCHED = 'style, .unflip-btn';

export function escapeRegExp(text: string): string {
	return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** Marks the matches of the trimmed query (none for an empty one); answers how many there are. */
export function markSearchMatches(root: HTMLElement, query: string): number {
	const wanted = query.trim();
	if (wanted === '') return 0;
	const pattern = new RegExp(escapeRegExp(wanted), 'gi');
	const holds = new RegExp(pattern.source, 'i');
	const doc = root.ownerDocument;
	const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
		acceptNode: (node) => (node.parentElement?.closest(NOT_SEARCHED) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT)
	});
	const found: Text[] = [];
	for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
		if (holds.test((node as Text).data)) found.push(node as Text);
	}
	let count = 0;
	for (const node of found) {
		const text = node.data;
		const replacement = doc.createDocumentFragment();
		let cursor = 0;
		for (const match of text.matchAll(pattern)) {
			if (match.index > cursor) replacement.append(text.slice(cursor, match.index));
			const mark = doc.createElement('mark');
			mark.className = MARK_CLASS;
			mark.setAttribute('data-search-idx', String(count++));
			mark.textContent = match[0];
			replacement.append(mark);
			cursor = match.index + match[0].length;
		}
		if (cursor < text.length) replacement.append(text.slice(cursor));
		node.replaceWith(replacement);
	}
	return count;
}

/** Takes the marks away again, leaving the text as it was. */
export function clearSearchMarks(root: HTMLElement): void {
	const parents = new Set<Node>();
	for (const mark of root.querySelectorAll(`mark.${MARK_CLASS}`)) {
		if (mark.parentNode) parents.add(mark.parentNode);
		mark.replaceWith(...mark.childNodes);
	}
	for (const parent of parents) parent.normalize();
}
