/** The start-up sequence wired to the page's own client, stores and shell. */

import { api } from '$lib/api';
import { localeStore } from '$lib/i18n';
import { inShell, onOpenSettings } from '$lib/shell/bridge';
import { sessionStore } from '$lib/stores/sessions';
import { settingsStore } from '$lib/stores/settings';
import { startUpdateCheckOnce } from '$lib/stores/update';
import { registerPageShortcuts } from './pageShortcuts';
import { startFrame, type Startup } from './startup';

export function startPage(): Startup {
	return startFrame({
		inShell: inShell(),
		onOpenSettings,
		openSettings: () => settingsStore.update((s) => ({ ...s, settingsDialogOpen: true })),
		syncNativeMenu: () => localeStore.syncNativeMenu(),
		health: () => api.health(),
		setBackendState: (state) => settingsStore.update((s) => ({ ...s, ...state })),
		isAnalyzerReady: () => settingsStore.value.analyzerReady,
		loadSessions: () => sessionStore.load(),
		startUpdateCheck: startUpdateCheckOnce,
		registerShortcuts: registerPageShortcuts
	});
}
