/** Keeping a floating box (the entity popup) inside the window. */

export const WINDOW_MARGIN = 8;

export interface Size {
	width: number;
	height: number;
}

/**
 * Where a box of `size` anchored at (x, y) goes so that it keeps `margin` pixels from every edge
 * of the window: moved left or up when it would overflow; a box larger than the window keeps its
 * top-left corner at the margin so that its start stays readable.
 */
export function placeWithin(
	x: number,
	y: number,
	size: Size,
	window: Size,
	margin = WINDOW_MARGIN
): { left: number; top: number } {
	const along = (anchor: number, extent: number, room: number) =>
		Math.max(margin, Math.min(anchor, room - margin - extent));
	return { left: along(x, size.width, window.width), top: along(y, size.height, window.height) };
}
