/** The global shortcuts wired to the page's own stores. */

import { deanonStore } from '$lib/stores/deanon';
import { searchStore } from '$lib/stores/search';
import { settingsStore } from '$lib/stores/settings';
import { registerShortcut } from '$lib/stores/shortcuts';
import { viewerStore } from '$lib/stores/viewer';
import { workspaceActions } from '$lib/workspace/actions';
import { globalShortcuts, registerAll } from './globalShortcuts';

export function registerPageShortcuts(): () => void {
	return registerAll(
		registerShortcut,
		globalShortcuts({
			undo: () => {
				// The undo shows its own outcome; a rejection here must not escape.
				workspaceActions.undo().catch((error: unknown) => console.error(error));
			},
			findSearchInput: () => document.querySelector<HTMLElement>('[data-search-input]'),
			openSearchPalette: () => searchStore.openModal(),
			toggleViewMode: () => viewerStore.cycleViewMode(),
			isReportDialogOpen: () => settingsStore.value.reportDialogOpen,
			closeReportDialog: () => settingsStore.update((s) => ({ ...s, reportDialogOpen: false })),
			isSettingsDialogOpen: () => settingsStore.value.settingsDialogOpen,
			closeSettingsDialog: () => settingsStore.update((s) => ({ ...s, settingsDialogOpen: false })),
			clearSelection: () => viewerStore.selectSpan(null),
			closeDeanonPanel: () => deanonStore.close()
		})
	);
}
