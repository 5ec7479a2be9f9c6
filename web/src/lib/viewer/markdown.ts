/**
 * Second step: GitHub-flavoured Markdown to HTML, synchronously (single line feeds stay as they
 * are). A long document is read into its top-level blocks once and turned into HTML a run of
 * blocks at a time (pipeline.ts), so that the first screen does not wait for the last page.
 */
import { Marked, type Token } from 'marked';

const renderer = new Marked({ gfm: true, breaks: false, async: false });

/** The top-level blocks of `text`; references are already resolved in them. */
export function readBlocks(text: string): Token[] {
	return renderer.lexer(text);
}

/** HTML of a run of top-level blocks: the same as that part of the whole document's HTML. */
export function renderBlocks(blocks: Token[]): string {
	return renderer.parser(blocks);
}

/**
 * Whether a document can be rendered in runs of blocks: only when it holds no raw HTML at all
 * ("<" is escaped in every document with entities). Raw HTML can open an element in one block and
 * close it in another, which only a single parse of the whole puts together.
 */
export function canRenderInRuns(text: string): boolean {
	return !text.includes('<');
}
