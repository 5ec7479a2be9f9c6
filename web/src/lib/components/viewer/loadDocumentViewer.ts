/**
 * The viewer (with its Markdown renderer and HTML sanitiser) is fetched the first time a document
 * opens, so that the first visit to the page does not download it. A failed fetch is tried again
 * the next time.
 */
import type DocumentViewer from './DocumentViewer.svelte';

let loading: Promise<typeof DocumentViewer> | null = null;

export function loadDocumentViewer(): Promise<typeof DocumentViewer> {
	loading ??= import('./DocumentViewer.svelte').then(
		(module) => module.default,
		(error: unknown) => {
			loading = null;
			throw error;
		}
	);
	return loading;
}
