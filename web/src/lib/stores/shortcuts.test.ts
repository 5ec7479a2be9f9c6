import { describe, expect, test, vi } from 'vitest';
import { createShortcutRegistry, listenForShortcuts, type KeyInput } from './shortcuts';

function key(name: string, mods: Partial<Pick<KeyInput, 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>> = {}) {
	return { key: name, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods, preventDefault: vi.fn() };
}

describe('keyboard dispatch', () => {
	test.each([
		['same key, other case', { key: 'Z', ctrl: true }, key('z', { ctrlKey: true }), true],
		['Command counts as Control', { key: 'z', ctrl: true }, key('z', { metaKey: true }), true],
		['ctrl entry without Control', { key: 'z', ctrl: true }, key('z'), false],
		['plain entry with Control down', { key: 'Tab' }, key('Tab', { ctrlKey: true }), false],
		['plain entry with Command down', { key: 'Tab' }, key('Tab', { metaKey: true }), false],
		['Shift+Tab is not Tab', { key: 'Tab' }, key('Tab', { shiftKey: true }), false],
		['shift entry gets the shifted letter', { key: 'f', ctrl: true, shift: true }, key('F', { ctrlKey: true, shiftKey: true }), true],
		['Alt must match', { key: 'Escape' }, key('Escape', { altKey: true }), false],
		['alt entry', { key: 'k', alt: true }, key('k', { altKey: true }), true]
	])('%s', (_case, entry, event, matches) => {
		const registry = createShortcutRegistry();
		const handler = vi.fn();
		registry.register({ ...entry, handler, description: 'test' });
		expect(registry.dispatch(event)).toBe(matches);
		expect(handler).toHaveBeenCalledTimes(matches ? 1 : 0);
		expect(event.preventDefault).toHaveBeenCalledTimes(matches ? 1 : 0);
	});

	test('only the first matching entry runs, in registration order', () => {
		const registry = createShortcutRegistry();
		const calls: string[] = [];
		registry.register({ key: 'f', ctrl: true, shift: true, handler: () => calls.push('palette'), description: '' });
		registry.register({ key: 'f', ctrl: true, handler: () => calls.push('first'), description: '' });
		registry.register({ key: 'F', ctrl: true, handler: () => calls.push('second'), description: '' });
		registry.dispatch(key('f', { ctrlKey: true }));
		expect(calls).toEqual(['first']);
	});

	test('unregistering removes only that entry, and twice is harmless', () => {
		const registry = createShortcutRegistry();
		const first = vi.fn();
		const second = vi.fn();
		const shortcut = { key: 'Escape', handler: first, description: '' };
		const removeFirst = registry.register(shortcut);
		registry.register({ ...shortcut, handler: second });
		removeFirst();
		removeFirst();
		registry.dispatch(key('Escape'));
		expect(first).not.toHaveBeenCalled();
		expect(second).toHaveBeenCalledOnce();
		expect(registry.list()).toHaveLength(1);
	});

	test('the window listener is added once and removed again', () => {
		const target = { addEventListener: vi.fn(), removeEventListener: vi.fn() };
		const stop = listenForShortcuts(target as unknown as Window);
		expect(target.addEventListener).toHaveBeenCalledWith('keydown', expect.any(Function));
		stop();
		expect(target.removeEventListener).toHaveBeenCalledWith('keydown', target.addEventListener.mock.calls[0][1]);
	});
});
