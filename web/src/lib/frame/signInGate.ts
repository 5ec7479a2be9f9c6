/**
 * The web-mode page's sign-in gate. A visitor who is not signed in goes to "/setup" while the
 * service is not set up (unless the service lets them in as this machine), else to "/login". The
 * sign-in screens and the setup screen are open to everyone (they are how one gets in), and so is
 * the error screen. The desktop page has no gate: its backend serves only this machine.
 */

import { api, type SetupStatus, type User } from '$lib/api';
import { authStore } from '$lib/stores/auth';

export type GateTarget = '/setup' | '/login';

const OPEN_ROUTES: ReadonlySet<string> = new Set(['/login', '/login/check-email', '/auth/callback', '/setup']);

/** True for the routes a visitor may open without being signed in (`routeId` null: the error screen). */
export function isOpenRoute(routeId: string | null): boolean {
	return routeId === null || OPEN_ROUTES.has(routeId);
}

export interface GateServices {
	/** Who is signed in; null for nobody and on any failure. Never rejects. */
	currentUser(): Promise<User | null>;
	setupStatus(): Promise<SetupStatus>;
}

/**
 * Where a visitor who opened a gated screen must go first, or null when they may stay. Both
 * questions go out together. Before setup the service lets this machine in without signing in, as
 * the desktop page is; a visitor from elsewhere goes to setup. Only a clear "not configured" counts:
 * when the status cannot be had, signing in is the safer way in.
 */
export async function gateTarget(services: GateServices): Promise<GateTarget | null> {
	const [user, status] = await Promise.all([
		services.currentUser(),
		services.setupStatus().then(
			(answer) => answer,
			() => null
		)
	]);
	if (user) return null;
	if (status?.configured !== false) return '/login';
	return status.local_access === true ? null : '/setup';
}

/** The page's own services: the user is asked once and kept in `authStore`. */
export const pageGateServices: GateServices = {
	currentUser: () => authStore.load(),
	setupStatus: () => api.setupStatus()
};

let latestCheck = 0;

/**
 * Decides for the screen of `routeId`, just navigated to: `show(true)` at once when it is open or
 * someone is signed in; otherwise `show(false)` until the answers are in, then `show(true)` or
 * `leave(target)`. The answers of a check that a newer navigation overtook are dropped.
 */
export function guardScreen(
	routeId: string | null,
	show: (allowed: boolean) => void,
	leave: (target: GateTarget) => void,
	services: GateServices = pageGateServices,
	signedIn: () => boolean = () => authStore.value.user !== null
): void {
	const check = ++latestCheck;
	if (isOpenRoute(routeId) || signedIn()) {
		show(true);
		return;
	}
	show(false);
	void gateTarget(services).then((target) => {
		if (check !== latestCheck) return;
		if (target) leave(target);
		else show(true);
	});
}
