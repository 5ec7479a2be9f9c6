/**
 * Third step: every block that can start a screen line gets `data-block-id` "b0", "b1", … in
 * document order, so that the place on screen can be found again after a mode switch. A document
 * rendered in runs carries the count on from one run to the next.
 */

const BLOCK_OPENING = /<(p|h[1-6]|li|tr|blockquote|pre)(?=[\s/>])/gi;

export function numberBlocks(html: string, first = 0): { html: string; next: number } {
	let next = first;
	const numbered = html.replace(BLOCK_OPENING, (_, tag: string) => `<${tag} data-block-id="b${next++}"`);
	return { html: numbered, next };
}
