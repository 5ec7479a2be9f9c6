/**
 * Brings an element of the document to the middle of its scrolling area, smoothly. Blocks out of
 * sight are laid out only as they come near the view, so the blocks a smooth scroll passes take
 * their real height on the way and the scroll can end away from the element: when it ends, the
 * element's place is checked and the scroll is done again, a few times at most.
 */

const TRIES = 4;
/** Nearer to the middle than this many pixels counts as there. */
const SLACK_PX = 24;
/** A scroll that ends no event (nothing to move, or a browser without them) is given up after this. */
const GIVE_UP_MS = 2000;

function scrollerOf(element: Element): Element {
	for (let node = element.parentElement; node !== null; node = node.parentElement) {
		const overflow = getComputedStyle(node).overflowY;
		if (overflow === 'auto' || overflow === 'scroll') return node;
	}
	return document.scrollingElement ?? document.documentElement;
}

function centred(element: Element, scroller: Element): boolean {
	const box = element.getBoundingClientRect();
	const area = scroller === document.scrollingElement ? { top: 0, bottom: window.innerHeight } : scroller.getBoundingClientRect();
	const middle = (area.top + area.bottom) / 2;
	const atTop = scroller.scrollTop <= 0;
	const atBottom = scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1;
	const offset = (box.top + box.bottom) / 2 - middle;
	// At either end of the area the middle cannot be reached: in view is as good as it gets.
	if ((offset < 0 && atTop) || (offset > 0 && atBottom)) return box.bottom > area.top && box.top < area.bottom;
	return Math.abs(offset) <= SLACK_PX;
}

export function scrollToCentre(element: Element, tries = TRIES): void {
	element.scrollIntoView({ behavior: 'smooth', block: 'center' });
	if (tries <= 1) return;
	const scroller = scrollerOf(element);
	const target: EventTarget = scroller === document.scrollingElement ? document : scroller;
	const settle = () => {
		target.removeEventListener('scrollend', settle);
		clearTimeout(timer);
		if (element.isConnected && !centred(element, scroller)) scrollToCentre(element, tries - 1);
	};
	const timer = setTimeout(() => target.removeEventListener('scrollend', settle), GIVE_UP_MS);
	target.addEventListener('scrollend', settle);
}
