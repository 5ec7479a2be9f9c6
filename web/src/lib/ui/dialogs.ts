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

export interface Removal {
	/** The question, asked as a dangerous action. */
	question: string;
	/** Title of the question and of the failure box. */
	title: string;
	remove(): Promise<void>;
	/** The failure box's text for the error's message. */
	failure(message: string): string;
}

/** Asks before removing something and shows why when the removal fails. */
export async function confirmRemoval({ question, title, remove, failure }: Removal): Promise<void> {
	if (!(await confirm(question, title, true))) return;
	try {
		await remove();
	} catch (error) {
		await alert(failure(error instanceof Error ? error.message : String(error)), title);
	}
}
