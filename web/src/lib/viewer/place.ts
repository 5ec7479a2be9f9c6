/**
 * Keeping the reader's place when the view is replaced (a switch between review and anonymized):
 * the first numbered block still visible at the top, and how far below the top it stood.
 */

export interface Place {
	blockId: string;
	/** Pixels from the top of the scrolling area to the top of the block. */
	offset: number;
}

export function notePlace(scroller: HTMLElement): Place | null {
	const top = scroller.getBoundingClientRect().top;
	for (const block of scroller.querySelectorAll<HTMLElement>('[data-block-id]')) {
		const box = block.getBoundingClientRect();
		if (box.bottom > top) return { blockId: block.dataset.blockId ?? '', offset: box.top - top };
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
