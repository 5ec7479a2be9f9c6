import { describe, expect, it } from 'vitest';
import { placeWithin } from './placement';

const window = { width: 1000, height: 600 };
const box = { width: 300, height: 200 };

describe('placing a box inside the window', () => {
	it.each([
		['room everywhere: at the anchor', 100, 100, box, { left: 100, top: 100 }],
		['overflowing right: moved left to 8 px from the edge', 900, 100, box, { left: 692, top: 100 }],
		['overflowing below: moved up to 8 px from the edge', 100, 590, box, { left: 100, top: 392 }],
		['an anchor above or left of the window: 8 px in', -40, 3, box, { left: 8, top: 8 }],
		['exactly touching the margin: unchanged', 692, 392, box, { left: 692, top: 392 }],
		['larger than the window: its start at 8 px', 500, 500, { width: 1200, height: 900 }, { left: 8, top: 8 }]
	])('%s', (_case, x, y, size, expected) => {
		expect(placeWithin(x, y, size, window)).toEqual(expected);
	});
});
