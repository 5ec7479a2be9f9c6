/**
 * Third step: every block that can start a screen line gets `data-block-id` "b0", "b1", … in
 * document order, so that the place on screen can be found again after a mode switch.
 */

const BLOCK_OPENING = /<(p|h[1-6]|li|tr|blockquote|pre)(?=[\s/>])/gi;

export function numberBlocks(html: string): string {
	let next = 0;
	return html.replace(BLOCK_OPENING, (_, tag: string) => `<${tag} data-block-id="b${next++}"`);
}
