// SKELETON (contract only; the frame work replaces the bodies, keeps the names).
import { writable, get } from 'svelte/store';

export type UpdateStatus = null | 'downloading' | 'restarting' | 'failed';

export interface SettingsState {
	backendReady: boolean;
	analyzerReady: boolean;
	sessionPanelWidth: number;
	documentPanelWidth: number;
	drawerWidth: number;
	sessionPanelVisible: boolean;
	settingsDialogOpen: boolean;
	reportDialogOpen: boolean;
	updateStatus: UpdateStatus;
	updateVersion: string | null;
	updateError: string | null;
	updateLogPath: string | null;
	pseudonymPrefixes: Record<string, string>;
}

const state = writable<SettingsState>({
	backendReady: false,
	analyzerReady: false,
	sessionPanelWidth: 220,
	documentPanelWidth: 240,
	drawerWidth: 380,
	sessionPanelVisible: true,
	settingsDialogOpen: false,
	reportDialogOpen: false,
	updateStatus: null,
	updateVersion: null,
	updateError: null,
	updateLogPath: null,
	pseudonymPrefixes: {}
});

export const settingsStore = {
	subscribe: state.subscribe,
	update: state.update,
	get value(): SettingsState {
		return get(state);
	},
	loadFromStorage(): void {},
	save(): void {},
	resetPseudonymPrefixes(): void {},
	applyLocaleChange(_from: string, _to: string): void {},
	toggleSessionPanel(): void {}
};
