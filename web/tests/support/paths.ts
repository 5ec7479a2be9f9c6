import { basename, resolve } from 'node:path';

/** The desktop-mode page build the browser tests serve; BRISEL_E2E_BUILD chooses another folder. */
export function e2eBuildDir(): string {
	return resolve(process.env.BRISEL_E2E_BUILD || 'build-e2e');
}

/**
 * The web-mode build (sign-in and setup screens, the sign-in gate), calling the backend at its
 * own origin; BRISEL_E2E_WEB_BUILD chooses another folder.
 */
export function e2eWebBuildDir(): string {
	return resolve(process.env.BRISEL_E2E_WEB_BUILD || 'build-e2e-web');
}

/** SvelteKit's working folder for a build (inside web/, one per build folder). */
export function kitDirFor(buildDir: string): string {
	return `.svelte-kit-${basename(buildDir)}`;
}
