/**
 * What the viewer adds to the picture frames after each render: in review mode a box over every
 * region of a picture that holds personal data, and on a page shown as a picture the button that
 * restores its text.
 */
import type { DocumentContent, DocumentImage, Rect, ViewMode } from '$lib/api';
import { entityColour } from './colours';

export interface FrameButtons {
	label: string;
	title: string;
	/** The user pressed the restore button of that picture. */
	onRestore(imageId: string): void;
}

function percent(part: number, whole: number): string {
	return whole > 0 ? `${(part / whole) * 100}%` : '0%';
}

function overlay(image: DocumentImage, rect: Rect, mappingId: number, entityType: string): HTMLElement {
	const box = document.createElement('span');
	box.className = 'pii-span pii-entity pii-image-overlay';
	box.dataset.mappingId = String(mappingId);
	box.dataset.entityType = entityType;
	box.style.setProperty('--entity-color', entityColour(entityType));
	box.style.left = percent(rect.x, image.width);
	box.style.top = percent(rect.y, image.height);
	box.style.width = percent(rect.w, image.width);
	box.style.height = percent(rect.h, image.height);
	return box;
}

function restoreButton(imageId: string, buttons: FrameButtons): HTMLButtonElement {
	const button = document.createElement('button');
	button.type = 'button';
	button.className = 'unflip-btn';
	button.textContent = buttons.label;
	button.title = buttons.title;
	button.addEventListener('click', (event) => {
		// Only the dialog opens: the click must not reach the document (no entity, no selection).
		event.stopPropagation();
		buttons.onRestore(imageId);
	});
	return button;
}

export function decorateFrames(root: ParentNode, content: DocumentContent, mode: ViewMode, buttons: FrameButtons): void {
	const images = new Map((content.images ?? []).map((image) => [image.id, image]));
	for (const frame of root.querySelectorAll<HTMLElement>('.pii-image-frame')) {
		frame.querySelectorAll('.pii-image-overlay, .unflip-btn').forEach((element) => element.remove());
		const image = images.get(frame.dataset.imageId ?? '');
		if (image === undefined) continue;
		if (mode === 'review') {
			for (const region of image.pii_spans) {
				for (const rect of region.rects) frame.append(overlay(image, rect, region.mapping_id, region.entity_type));
			}
		}
		if (image.is_page_flip) frame.append(restoreButton(image.id, buttons));
	}
}

/** Overlays of the entity under the pointer are drawn stronger. */
export function markHotOverlays(root: ParentNode, hoveredId: number | null): void {
	for (const box of root.querySelectorAll<HTMLElement>('.pii-image-overlay')) {
		box.classList.toggle('overlay-hot', hoveredId !== null && box.dataset.mappingId === String(hoveredId));
	}
}
