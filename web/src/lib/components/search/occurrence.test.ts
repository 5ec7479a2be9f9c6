// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { occurrenceElement } from './occurrence';

function viewer(html: string): HTMLElement {
	const root = document.createElement('div');
	root.className = 'doc-viewer';
	root.innerHTML = html;
	return root;
}

const DOC = viewer(
	'<p id="p1">Lyon, LYON</p>' +
		'<p id="p2"><span class="pii-span"><span class="entity-label">LIEU_1 lyon</span><span id="t" class="entity-text">Lyon</span></span> aaaa</p>' +
		'<p id="p3">Ly<b>on</b> lyon</p>'
);

describe('occurrence of a session search match in the viewer', () => {
	const cases: { name: string; query: string; k: number; skip?: string; expected: string | null }[] = [
		{ name: 'first occurrence, case ignored', query: 'lyon', k: 0, skip: '.entity-label', expected: 'p1' },
		{ name: 'second in the same node', query: 'Lyon', k: 1, skip: '.entity-label', expected: 'p1' },
		{ name: 'labels skipped in review mode', query: 'lyon', k: 2, skip: '.entity-label', expected: 't' },
		{ name: 'labels counted without the skip', query: 'lyon', k: 2, expected: 'label' },
		{ name: 'split across nodes is not found', query: 'lyon', k: 3, skip: '.entity-label', expected: 'p3' },
		{ name: 'non-overlapping: "aa" twice in "aaaa"', query: 'aa', k: 1, expected: 'p2' },
		{ name: 'past the last occurrence', query: 'aa', k: 2, expected: null },
		{ name: 'empty query', query: '', k: 0, expected: null }
	];
	for (const { name, query, k, skip, expected } of cases) {
		it(name, () => {
			const found = occurrenceElement(DOC, query, k, skip);
			const id = found === null ? null : found.id || (found.classList.contains('entity-label') ? 'label' : found.tagName);
			expect(id).toBe(expected);
		});
	}
});
