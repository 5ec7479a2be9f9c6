// SKELETON of the document viewer's store (the viewer screen comes later; the frame and the
// workspace already drive it through these names).
import { writable } from 'svelte/store';
import type { ViewMode } from '$lib/api';

export interface ViewerState {
	viewMode: ViewMode;
	searchQuery: string;
}

const state = writable<ViewerState>({ viewMode: 'review', searchQuery: '' });

export const viewerStore = {
	subscribe: state.subscribe,
	/** Review ⇄ anonymized (the Tab shortcut). */
	toggleViewMode(): void {},
	/** Undo the last change on the open document (Ctrl/Cmd+Z). */
	async undo(): Promise<void> {},
	/** Forget the selected span (Escape). */
	clearSelection(): void {}
};
