/**
 * The document as the viewer shows it: highlighting, Markdown, block numbers, picture frames,
 * sanitising, then the entities' elements in place of their markers. The search marks are applied
 * afterwards (searchMarks.ts), so that typing in the search box does not run this again.
 */
import type { DocumentContent, ViewMode } from '$lib/api';
import { numberBlocks } from './blocks';
import { insertEntities } from './entities';
import { highlightSource } from './highlight';
import { renderMarkdown } from './markdown';
import { framePictures, type PictureUrl } from './pictures';
import { sanitizeHtml } from './sanitize';

/** Milliseconds spent in each step of the last render (read by the benchmark). */
export interface RenderTimings {
	highlight: number;
	markdown: number;
	blocks: number;
	pictures: number;
	sanitize: number;
	entities: number;
}

/** `pictureUrl` is null when no document id is known: the document's pictures are then left out. */
export function renderDocument(
	content: DocumentContent,
	mode: ViewMode,
	pictureUrl: PictureUrl | null,
	timings?: RenderTimings
): DocumentFragment {
	let mark = performance.now();
	const lap = (step: keyof RenderTimings) => {
		const now = performance.now();
		if (timings) timings[step] = now - mark;
		mark = now;
	};
	const highlighted = highlightSource(content, mode);
	lap('highlight');
	const html = renderMarkdown(highlighted.text);
	lap('markdown');
	const numbered = numberBlocks(html);
	lap('blocks');
	const framed = framePictures(numbered, content.images, mode, pictureUrl);
	lap('pictures');
	const clean = sanitizeHtml(framed);
	lap('sanitize');
	insertEntities(clean, highlighted, mode);
	lap('entities');
	return clean;
}
