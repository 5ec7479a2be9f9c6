/**
 * Where the k-th occurrence of a search query stands in the rendered document, so that opening a
 * session search match can scroll to it. The backend counts matches in the document's text; the
 * page counts them again in what it shows, text node by text node.
 */

/**
 * The parent element of the text node that holds occurrence `k` (from 0) of `query` below `root`:
 * occurrences counted without regard to case, non-overlapping, left to right within each text
 * node (an occurrence split across nodes is not found). Text inside elements matched by
 * `skipSelector` (the pseudonym labels in review mode) is not counted. Null when there is none.
 */
export function occurrenceElement(root: Element, query: string, k: number, skipSelector?: string): Element | null {
	const needle = query.toLowerCase();
	if (needle === '' || k < 0) return null;
	const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
		acceptNode: (node) =>
			skipSelector && node.parentElement?.closest(skipSelector) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT
	});
	let seen = 0;
	for (let node = walker.nextNode(); node; node = walker.nextNode()) {
		seen += countOccurrences((node.nodeValue ?? '').toLowerCase(), needle);
		if (seen > k) return node.parentElement;
	}
	return null;
}

function countOccurrences(haystack: string, needle: string): number {
	let count = 0;
	for (let at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + needle.length)) count++;
	return count;
}
