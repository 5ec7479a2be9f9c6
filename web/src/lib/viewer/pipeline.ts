/**
 * The document as the viewer shows it: highlighting, Markdown, block numbers, picture frames,
 * sanitising, then the entities' elements in place of their markers. The search marks are applied
 * afterwards (searchMarks.ts), so that typing in the search box does not run this again.
 *
 * A long document comes out in runs of top-level blocks (`startRender`): the viewer shows the
 * first screen at once and adds the rest in small slices, so the page answers while it grows.
 * Joined, the runs are the same nodes as the whole document rendered in one go.
 */
import type { DocumentContent, ViewMode } from '$lib/api';
import { numberBlocks } from './blocks';
import { insertEntities } from './entities';
import { highlightSource } from './highlight';
import { canRenderInRuns, readBlocks, renderBlocks } from './markdown';
import { framePictures, type PictureUrl } from './pictures';
import { sanitizeHtml } from './sanitize';

/** Milliseconds spent in each step so far (read by the benchmark). */
export interface RenderTimings {
	highlight: number;
	markdown: number;
	blocks: number;
	pictures: number;
	sanitize: number;
	entities: number;
}

export interface DocumentRender {
	/**
	 * The nodes of the next top-level blocks, at least one, until they hold `size` characters of
	 * Markdown (all of them for Infinity); null once the whole document has come out.
	 */
	next(size: number): DocumentFragment | null;
	readonly done: boolean;
}

/** `pictureUrl` is null when no document id is known: the document's pictures are then left out. */
export function startRender(
	content: DocumentContent,
	mode: ViewMode,
	pictureUrl: PictureUrl | null,
	timings?: RenderTimings
): DocumentRender {
	let mark = performance.now();
	const lap = (step: keyof RenderTimings) => {
		const now = performance.now();
		if (timings) timings[step] = (timings[step] ?? 0) + now - mark;
		mark = now;
	};
	const highlighted = highlightSource(content, mode);
	lap('highlight');
	const blocks = readBlocks(highlighted.text);
	lap('markdown');
	const inRuns = canRenderInRuns(highlighted.text);
	let cursor = 0;
	let nextBlockNumber = 0;

	return {
		get done() {
			return cursor >= blocks.length;
		},
		next(size: number): DocumentFragment | null {
			if (cursor >= blocks.length) return null;
			mark = performance.now();
			let end = cursor;
			let taken = 0;
			if (!inRuns) end = blocks.length;
			while (end < blocks.length && (end === cursor || taken < size)) taken += blocks[end++].raw.length;
			const html = renderBlocks(blocks.slice(cursor, end));
			cursor = end;
			lap('markdown');
			const numbered = numberBlocks(html, nextBlockNumber);
			nextBlockNumber = numbered.next;
			lap('blocks');
			const framed = framePictures(numbered.html, content.images, mode, pictureUrl);
			lap('pictures');
			const clean = sanitizeHtml(framed);
			lap('sanitize');
			insertEntities(clean, highlighted, mode);
			lap('entities');
			return clean;
		}
	};
}

/** The whole document in one go. */
export function renderDocument(
	content: DocumentContent,
	mode: ViewMode,
	pictureUrl: PictureUrl | null,
	timings?: RenderTimings
): DocumentFragment {
	return startRender(content, mode, pictureUrl, timings).next(Infinity) ?? document.createDocumentFragment();
}
