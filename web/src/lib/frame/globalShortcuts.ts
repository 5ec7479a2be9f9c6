/**
 * The shortcuts that hold on every screen, registered by the root layout once the backend is
 * up. Their targets are passed in so the order and the Escape cascade can be checked without
 * a page.
 */

import type { Shortcut } from '$lib/stores/shortcuts';

export interface GlobalShortcutTargets {
	undo(): void;
	/** The in-document search box of the top bar, when the screen has one. */
	findSearchInput(): { focus(): void } | null;
	openSearchPalette(): void;
	toggleViewMode(): void;
	isReportDialogOpen(): boolean;
	closeReportDialog(): void;
	isSettingsDialogOpen(): boolean;
	closeSettingsDialog(): void;
	clearSelection(): void;
	closeDeanonPanel(): void;
}

export function globalShortcuts(targets: GlobalShortcutTargets): Shortcut[] {
	return [
		{ key: 'z', ctrl: true, description: 'Undo last change', handler: () => targets.undo() },
		{
			key: 'f',
			ctrl: true,
			description: 'Focus search',
			handler: () => targets.findSearchInput()?.focus()
		},
		{
			key: 'f',
			ctrl: true,
			shift: true,
			description: 'Search across the session',
			handler: () => targets.openSearchPalette()
		},
		{ key: 'Tab', description: 'Cycle view mode', handler: () => targets.toggleViewMode() },
		{
			key: 'Escape',
			description: 'Close popups',
			// One popup per press, the one on top first.
			handler: () => {
				if (targets.isReportDialogOpen()) {
					targets.closeReportDialog();
				} else if (targets.isSettingsDialogOpen()) {
					targets.closeSettingsDialog();
				} else {
					targets.clearSelection();
					targets.closeDeanonPanel();
				}
			}
		}
	];
}

/** Registers every entry through `register`; the returned function removes them all. */
export function registerAll(register: (shortcut: Shortcut) => () => void, entries: Shortcut[]): () => void {
	const removers = entries.map((entry) => register(entry));
	return () => removers.forEach((remove) => remove());
}
