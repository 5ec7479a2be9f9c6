/**
 * The pointer over the open document: which entity it is on, hovering, clicking an entity
 * open, and the right-click on a selection that the detection missed (widened to whole words).
 */

/** Letters and digits of any script, the apostrophes and the hyphen: what a word is made of. */
const WORD_CHARACTER = /^[\p{L}\p{N}'\u2019-]$/u;

function isHighSurrogate(code: number): boolean {
	return code >= 0xd800 && code <= 0xdbff;
}

function isLowSurrogate(code: number): boolean {
	return code >= 0xdc00 && code <= 0xdfff;
}

/** The character (one or two code units) that ends at `offset`. */
function characterBefore(text: string, offset: number): string {
	const pair = offset >= 2 && isLowSurrogate(text.charCodeAt(offset - 1)) && isHighSurrogate(text.charCodeAt(offset - 2));
	return text.slice(offset - (pair ? 2 : 1), offset);
}

/** The character (one or two code units) that starts at `offset`. */
function characterAt(text: string, offset: number): string {
	const pair = isHighSurrogate(text.charCodeAt(offset)) && isLowSurrogate(text.charCodeAt(offset + 1));
	return text.slice(offset, offset + (pair ? 2 : 1));
}

/** Moves a selection start back to the start of the word it stands in. */
export function widenStart(text: string, offset: number): number {
	let start = offset;
	while (start > 0) {
		const character = characterBefore(text, start);
		if (!WORD_CHARACTER.test(character)) break;
		start -= character.length;
	}
	return start;
}

/** Moves a selection end forward to the end of the word it stands in. */
export function widenEnd(text: string, offset: number): number {
	let end = offset;
	while (end < text.length) {
		const character = characterAt(text, end);
		if (!WORD_CHARACTER.test(character)) break;
		end += character.length;
	}
	return end;
}

/** Each end of the range that lies in a text node is widened to a whole word. */
export function widenRangeToWords(range: Range): void {
	const { startContainer, startOffset, endContainer, endOffset } = range;
	if (startContainer.nodeType === Node.TEXT_NODE) {
		range.setStart(startContainer, widenStart((startContainer as Text).data, startOffset));
	}
	if (endContainer.nodeType === Node.TEXT_NODE) {
		range.setEnd(endContainer, widenEnd((endContainer as Text).data, endOffset));
	}
}

function mappingId(element: Element): number | null {
	const id = Number.parseInt(element.getAttribute('data-mapping-id') ?? '', 10);
	return Number.isNaN(id) ? null : id;
}

function area(element: Element): number {
	const { width, height } = element.getBoundingClientRect();
	return width * height;
}

/**
 * The element of the entity under the pointer: on a picture, the smallest of the overlays at
 * that point (a name inside a larger address box wins); elsewhere the nearest enclosing element
 * with an entity id.
 */
export function entityElementAt(target: EventTarget | null, x: number, y: number): Element | null {
	if (!(target instanceof Element)) return null;
	if (target.classList.contains('pii-image-overlay')) {
		const overlays = target.ownerDocument
			.elementsFromPoint(x, y)
			.filter((element) => element.classList.contains('pii-image-overlay') && mappingId(element) !== null);
		return overlays.reduce<Element | null>((best, element) => (best === null || area(element) < area(best) ? element : best), null);
	}
	const element = target.closest('[data-mapping-id]');
	return element !== null && mappingId(element) !== null ? element : null;
}

export function entityIdAt(target: EventTarget | null, x: number, y: number): number | null {
	const element = entityElementAt(target, x, y);
	return element === null ? null : mappingId(element);
}

export interface PointerHandlers {
	hoveredId(): number | null;
	hover(id: number | null, x?: number, y?: number): void;
	select(id: number | null, x?: number, y?: number): void;
	/** A right-clicked selection of text that is not yet anonymized. */
	selectText(text: string, x: number, y: number): void;
	clearTextSelection(): void;
}

/** Places inside the document's area whose pointer events are not the document's. */
const NOT_THE_DOCUMENT = '.viewer-layers, .unflip-btn';

function fromDocument(event: Event): boolean {
	return !(event.target instanceof Element && event.target.closest(NOT_THE_DOCUMENT));
}

/** Listens to the pointer over the document's area; returns the function that stops listening. */
export function watchDocumentPointer(area: HTMLElement, handlers: PointerHandlers): () => void {
	function hoverAt(event: MouseEvent) {
		const id = entityIdAt(event.target, event.clientX, event.clientY);
		if (id === null) {
			if (handlers.hoveredId() !== null) handlers.hover(null);
		} else handlers.hover(id, event.clientX, event.clientY);
	}

	function onOver(event: MouseEvent) {
		if (fromDocument(event)) hoverAt(event);
	}

	// Overlays can sit inside one another, so the entity can change without leaving an element.
	function onMove(event: MouseEvent) {
		if (!(event.target instanceof Element) || !event.target.classList.contains('pii-image-overlay')) return;
		if (entityIdAt(event.target, event.clientX, event.clientY) !== handlers.hoveredId()) hoverAt(event);
	}

	function onLeave() {
		if (handlers.hoveredId() !== null) handlers.hover(null);
	}

	function onClick(event: MouseEvent) {
		if (!fromDocument(event)) return;
		const element = entityElementAt(event.target, event.clientX, event.clientY);
		handlers.clearTextSelection();
		if (element === null) {
			handlers.select(null);
			return;
		}
		window.getSelection()?.removeAllRanges();
		const box = element.getBoundingClientRect();
		handlers.select(mappingId(element), box.left, box.bottom + 4);
	}

	function onContextMenu(event: MouseEvent) {
		if (!fromDocument(event) || entityElementAt(event.target, event.clientX, event.clientY) !== null) return;
		const selection = window.getSelection();
		if (selection === null || selection.rangeCount === 0 || selection.toString() === '') return;
		event.preventDefault();
		const range = selection.getRangeAt(0);
		widenRangeToWords(range);
		// Show the user the words that will be anonymized.
		selection.removeAllRanges();
		selection.addRange(range);
		const text = range.toString().trim();
		if (text !== '') handlers.selectText(text, event.clientX, event.clientY);
	}

	area.addEventListener('mouseover', onOver);
	area.addEventListener('mousemove', onMove);
	area.addEventListener('mouseleave', onLeave);
	area.addEventListener('click', onClick);
	area.addEventListener('contextmenu', onContextMenu);
	return () => {
		area.removeEventListener('mouseover', onOver);
		area.removeEventListener('mousemove', onMove);
		area.removeEventListener('mouseleave', onLeave);
		area.removeEventListener('click', onClick);
		area.removeEventListener('contextmenu', onContextMenu);
	};
}
