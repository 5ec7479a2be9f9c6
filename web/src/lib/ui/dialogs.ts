/**
 * Confirmation and error boxes: the native dialogs in the window shell (the web view's own
 * confirm/alert are not shown there), the browser's boxes elsewhere.
 */
import { getBridge } from '$lib/shell/bridge';

/** The browser boxes have no title bar of their own, so the title leads the text. */
function browserText(message: string, title?: string): string {
	return title ? `${title}\n\n${message}` : message;
}

/** Asks a yes/no question; true for yes. `danger` marks a destructive action. */
export async function confirm(message: string, title?: string, danger = false): Promise<boolean> {
	const bridge = getBridge();
	if (bridge) return bridge.dialog.ask(message, { title, kind: danger ? 'warning' : 'info' });
	return window.confirm(browserText(message, title));
}

/** Shows a failure. */
export async function alert(message: string, title?: string): Promise<void> {
	const bridge = getBridge();
	if (bridge) {
		await bridge.dialog.message(message, { title, kind: 'error' });
		return;
	}
	window.alert(browserText(message, title));
}
