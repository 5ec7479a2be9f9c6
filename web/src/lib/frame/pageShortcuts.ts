/** The global shortcuts wired to the page's own stores. */

import { deanonStore } from '$lib/stores/deanon';
import { searchStore } from '$lib/stores/search';
import { settingsStore } from '$lib/stores/settings';
import { registerShortcut } from '$lib/stores/shortcuts';
import { viewerStore } from '$lib/stores/viewer';
import { globalShortcuts, registerAll } from './globalShortcuts';

export function registerPageShortcuts(): () => void {
	return registerAll(
		registerShortcut,
		globalShortcuts({
			undo: () => {
				// The viewer reports its own failures; a rejection here must not escape.
				viewerStore.undo().catch((error: unknown) => console.error(error));
			},
			findSearchInput: () => document.querySelector<HTMLElement>('[data-search-input]'),
			openSearchPalette: () => searchStore.openPalette(),
			toggleViewMode: () => viewerStore.toggleViewMode(),
			isReportDialogOpen: () => settingsStore.value.reportDialogOpen,
			closeReportDialog: () => settingsStore.update((s) => ({ ...s, reportDialogOpen: false })),
			isSettingsDialogOpen: () => settingsStore.value.settingsDialogOpen,
			closeSettingsDialog: () => settingsStore.update((s) => ({ ...s, settingsDialogOpen: false })),
			clearSelection: () => viewerStore.clearSelection(),
			closeDeanonPanel: () => deanonStore.close()
		})
	);
}
