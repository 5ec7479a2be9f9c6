/**
 * The sign-in and setup screens belong to web mode. The desktop page has no sign-in gate, so
 * in desktop mode these routes leave at once for the workspace, replacing their own history
 * entry so that Back does not return to them.
 */

import { goto } from '$app/navigation';
import { resolve } from '$app/paths';
import { isWebMode } from '$lib/config/buildMode';

/** Call from the screen's `onMount`; true when it left for "/". */
export function leaveForHomeInDesktopMode(): boolean {
	if (isWebMode) return false;
	void goto(resolve('/'), { replaceState: true });
	return true;
}
