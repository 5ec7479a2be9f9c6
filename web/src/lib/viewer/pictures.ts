/**
 * Fourth step: the document's pictures. The Markdown refers to them as
 * "brisel-image://{id}"; each becomes a frame holding the picture as the backend serves it, so
 * that the overlays can later be placed over it. A reference the content does not list is dropped,
 * so no broken image shows.
 */
import type { DocumentImage, ViewMode } from '$lib/api';
import { escapeHtml } from './highlight';

/** An `img` tag (attribute values may hold ">" when quoted). */
const IMG_TAG = /<img\b(?:[^>"']|"[^"]*"|'[^']*')*>/gi;
const PICTURE_SOURCE = /\ssrc\s*=\s*(?:"brisel-image:\/\/([^"]*)"|'brisel-image:\/\/([^']*)'|brisel-image:\/\/([^\s>]*))/i;

export type PictureUrl = (imageId: string, mode: ViewMode, version: string | number) => string;

function pictureId(tag: string): string | null {
	const found = PICTURE_SOURCE.exec(tag);
	if (!found) return null;
	const raw = found[1] ?? found[2] ?? found[3] ?? '';
	try {
		// The Markdown renderer percent-encodes addresses.
		return decodeURIComponent(raw.replace(/&amp;/g, '&'));
	} catch {
		return raw;
	}
}

function frame(image: DocumentImage, src: string): string {
	const id = escapeHtml(image.id);
	const width = escapeHtml(String(image.width));
	const height = escapeHtml(String(image.height));
	return (
		`<div class="pii-image-frame" data-image-id="${id}" data-original-width="${width}"` +
		` data-original-height="${height}" style="position:relative;display:inline-block;max-width:100%">` +
		`<img src="${escapeHtml(src)}" alt="embedded image" width="${width}" height="${height}"` +
		` style="display:block;max-width:100%;height:auto" data-image-id="${id}"></div>`
	);
}

export function framePictures(
	html: string,
	images: DocumentImage[] | undefined,
	mode: ViewMode,
	pictureUrl: PictureUrl | null
): string {
	const byId = new Map((images ?? []).map((image) => [image.id, image]));
	return html.replace(IMG_TAG, (tag) => {
		const id = pictureId(tag);
		if (id === null) return tag; // not one of the document's pictures: the sanitiser decides
		const image = byId.get(id);
		if (image === undefined || pictureUrl === null) return '';
		return frame(image, pictureUrl(image.id, mode, image.version));
	});
}
