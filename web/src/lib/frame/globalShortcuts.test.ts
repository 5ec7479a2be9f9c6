import { describe, expect, test, vi } from 'vitest';
import { createShortcutRegistry } from '$lib/stores/shortcuts';
import { globalShortcuts, registerAll, type GlobalShortcutTargets } from './globalShortcuts';

function page(open: { report?: boolean; settings?: boolean } = {}) {
	const state = { report: !!open.report, settings: !!open.settings };
	const searchInput = { focus: vi.fn() };
	const targets = {
		undo: vi.fn(),
		findSearchInput: vi.fn((): { focus(): void } | null => searchInput),
		openSearchPalette: vi.fn(),
		toggleViewMode: vi.fn(),
		isReportDialogOpen: () => state.report,
		closeReportDialog: vi.fn(() => (state.report = false)),
		isSettingsDialogOpen: () => state.settings,
		closeSettingsDialog: vi.fn(() => (state.settings = false)),
		clearSelection: vi.fn(),
		closeDeanonPanel: vi.fn()
	} satisfies GlobalShortcutTargets;
	const registry = createShortcutRegistry();
	const unregister = registerAll(registry.register, globalShortcuts(targets));
	const press = (name: string, mods: { ctrl?: boolean; meta?: boolean; shift?: boolean } = {}) =>
		registry.dispatch({
			key: name,
			ctrlKey: !!mods.ctrl,
			metaKey: !!mods.meta,
			shiftKey: !!mods.shift,
			altKey: false,
			preventDefault: () => {}
		});
	return { targets, searchInput, registry, unregister, press, state };
}

describe('global shortcuts', () => {
	test('entries and descriptions, in order', () => {
		const { registry } = page();
		expect(registry.list().map((s) => [s.key, !!s.ctrl, !!s.shift, s.description])).toEqual([
			['z', true, false, 'Undo last change'],
			['f', true, false, 'Focus search'],
			['f', true, true, 'Search across the session'],
			['Tab', false, false, 'Cycle view mode'],
			['Escape', false, false, 'Close popups']
		]);
	});

	test('Escape closes one popup per press, the report dialog first', () => {
		const { targets, press, state } = page({ report: true, settings: true });
		press('Escape');
		expect(state).toEqual({ report: false, settings: true });
		press('Escape');
		expect(state).toEqual({ report: false, settings: false });
		expect(targets.clearSelection).not.toHaveBeenCalled();
		press('Escape');
		expect(targets.clearSelection).toHaveBeenCalledOnce();
		expect(targets.closeDeanonPanel).toHaveBeenCalledOnce();
	});

	test('Ctrl+Shift+F opens the palette without focusing the document search', () => {
		const { targets, searchInput, press } = page();
		press('F', { ctrl: true, shift: true });
		expect(targets.openSearchPalette).toHaveBeenCalledOnce();
		expect(searchInput.focus).not.toHaveBeenCalled();
		press('f', { meta: true });
		expect(searchInput.focus).toHaveBeenCalledOnce();
	});

	test('Ctrl+F without a search box does nothing', () => {
		const { targets, press } = page();
		targets.findSearchInput.mockReturnValue(null);
		expect(press('f', { ctrl: true })).toBe(true);
	});

	test('Tab cycles the view mode, Shift+Tab is left to the browser, Cmd+Z undoes', () => {
		const { targets, press } = page();
		expect(press('Tab')).toBe(true);
		expect(press('Tab', { shift: true })).toBe(false);
		expect(targets.toggleViewMode).toHaveBeenCalledOnce();
		press('z', { meta: true });
		expect(targets.undo).toHaveBeenCalledOnce();
	});

	test('unregistering removes all five', () => {
		const { registry, unregister } = page();
		unregister();
		expect(registry.list()).toEqual([]);
	});
});
