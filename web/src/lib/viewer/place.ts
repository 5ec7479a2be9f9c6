/**
 * Keeping the reader's place when the view is replaced (a switch between review and anonymized):
 * the first numbered block still visible at the top, and how far below the top it stood.
 */

export interface Place {
	blockId: string;
	/** Pixels from the top of the scrolling area to the top of the block. */
	offset: number;
}

const BLOCK = '[data-block-id]';

/**
 * The first numbered block in `content` whose bottom lies below the top of `scroller`. The
 * top-level blocks are searched by halves (their bottoms grow in document order), so a long
 * document scrolled far down does not measure every block above the view.
 */
export function notePlace(scroller: HTMLElement, content: Element): Place | null {
	const top = scroller.getBoundingClientRect().top;
	const below = (element: Element) => element.getBoundingClientRect().bottom > top;
	const blocks = content.children;
	let low = 0;
	let high = blocks.length;
	while (low < high) {
		const middle = (low + high) >> 1;
		if (below(blocks[middle])) high = middle;
		else low = middle + 1;
	}
	for (let i = low; i < blocks.length; i++) {
		const candidates = blocks[i].matches(BLOCK) ? [blocks[i]] : [];
		candidates.push(...blocks[i].querySelectorAll(BLOCK));
		const block = candidates.find(below);
		if (block !== undefined) {
			return { blockId: block.getAttribute('data-block-id') ?? '', offset: block.getBoundingClientRect().top - top };
		}
	}
	return null;
}

/** Scrolls so that the block of that id stands where it was; nothing moves without it. */
export function restorePlace(scroller: HTMLElement, place: Place): void {
	const block = scroller.querySelector(`[data-block-id="${CSS.escape(place.blockId)}"]`);
	if (block === null) return;
	const top = scroller.getBoundingClientRect().top;
	scroller.scrollTop += block.getBoundingClientRect().top - top - place.offset;
}

/**
 * Blocks out of sight are laid out only when they come near the view, and then take their real
 * height: the place is set again once the next frame has laid them out, and once more after that.
 */
export function keepPlace(scroller: HTMLElement, place: Place, frames = 2): void {
	restorePlace(scroller, place);
	if (frames > 0) requestAnimationFrame(() => setTimeout(() => keepPlace(scroller, place, frames - 1)));
}
