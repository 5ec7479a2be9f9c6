/**
 * Fifth step: the HTML is cleaned so that nothing in a document can run in the page. The
 * sanitiser's default rules stay; the additions are only what the viewer itself writes. It
 * answers nodes rather than text, so the page never parses the document's HTML a second time.
 */
import createDOMPurify, { type Config } from 'dompurify';

const CONFIG: Config = {
	ADD_TAGS: ['span', 'mark', 'img', 'div'],
	ADD_ATTR: [
		'class',
		'style',
		'data-mapping-id',
		'data-entity-type',
		'data-search-idx',
		'data-block-id',
		'data-image-id',
		'data-original-width',
		'data-original-height',
		'src',
		'alt',
		'width',
		'height'
	],
	// Attributes outside this list are read as addresses and must pass the pattern below.
	ADD_URI_SAFE_ATTR: ['width', 'height'],
	// A form in a document would post to the service with the page's own origin, or navigate
	// away from the review, when a reader presses one of its buttons.
	FORBID_TAGS: ['form'],
	ALLOW_DATA_ATTR: true,
	ALLOWED_URI_REGEXP: /^(?:(?:https?|data):|[/?#]|api\/)/i
};

let purifier: ReturnType<typeof createDOMPurify> | null = null;

export function sanitizeHtml(html: string): DocumentFragment {
	purifier ??= createDOMPurify(window);
	// Null only when the sanitiser could not parse at all: then nothing is shown.
	return purifier.sanitize(html, { ...CONFIG, RETURN_DOM_FRAGMENT: true }) ?? document.createDocumentFragment();
}
