/**
 * Keyboard shortcuts: one ordered registry and one keydown listener on the window for every
 * screen.
 *
 * An entry matches a keydown when the key is the same regardless of case and each modifier is
 * down exactly when the entry asks for it (Control and Command both count as `ctrl`, so the
 * same entry serves macOS and other systems). Entries are tried in registration order; the
 * first match stops the browser's default action and runs, and nothing else is tried. Text
 * fields are not exempt: Ctrl+Z and Tab act inside them too.
 *
 * The listener sits on the window in the bubble phase, so an element that must keep keys to
 * itself (the session search palette while it is open) calls `keepKeysFromShortcuts(event)` —
 * plain `stopPropagation` — in its own keydown handler.
 */

export interface Shortcut {
	/** `KeyboardEvent.key`, compared without regard to case ("z", "Tab", "Escape"). */
	key: string;
	ctrl?: boolean;
	shift?: boolean;
	alt?: boolean;
	handler: (event: KeyboardEvent) => void;
	description: string;
}

/** What the matching needs of a keyboard event. */
export type KeyInput = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'> & {
	preventDefault(): void;
};

export function shortcutMatches(shortcut: Shortcut, event: KeyInput): boolean {
	return (
		shortcut.key.toLowerCase() === event.key.toLowerCase() &&
		(event.ctrlKey || event.metaKey) === !!shortcut.ctrl &&
		event.shiftKey === !!shortcut.shift &&
		event.altKey === !!shortcut.alt
	);
}

export function createShortcutRegistry() {
	const entries: Shortcut[] = [];

	return {
		/** Adds an entry after the existing ones; the returned function removes it again. */
		register(shortcut: Shortcut): () => void {
			// A copy, so that registering the same object twice gives two removable entries.
			const entry = { ...shortcut };
			entries.push(entry);
			return () => {
				const index = entries.indexOf(entry);
				if (index >= 0) entries.splice(index, 1);
			};
		},

		/** Runs the first matching entry; true when one matched. */
		dispatch(event: KeyInput): boolean {
			const match = entries.find((entry) => shortcutMatches(entry, event));
			if (!match) return false;
			event.preventDefault();
			match.handler(event as KeyboardEvent);
			return true;
		},

		/** The registered entries in order (for a help list). */
		list(): readonly Shortcut[] {
			return [...entries];
		}
	};
}

export type ShortcutRegistry = ReturnType<typeof createShortcutRegistry>;

/** The page's registry. */
export const shortcuts: ShortcutRegistry = createShortcutRegistry();

export const registerShortcut = shortcuts.register;

/**
 * Installs the page's single keydown listener on `target` (the window); the returned function
 * removes it. Installed once by the root layout.
 */
export function listenForShortcuts(target: Pick<Window, 'addEventListener' | 'removeEventListener'>): () => void {
	const onKeydown = (event: KeyboardEvent) => {
		shortcuts.dispatch(event);
	};
	target.addEventListener('keydown', onKeydown);
	return () => target.removeEventListener('keydown', onKeydown);
}

/** For an element that handles its own keys: keeps this keydown away from the shortcuts. */
export function keepKeysFromShortcuts(event: Event): void {
	event.stopPropagation();
}
