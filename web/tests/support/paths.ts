import { basename, resolve } from 'node:path';

/** The desktop-mode page build the browser tests serve; BRISEL_E2E_BUILD chooses another folder. */
export function e2eBuildDir(): string {
	return resolve(process.env.BRISEL_E2E_BUILD || 'build-e2e');
}

/** SvelteKit's working folder for that build (inside web/, one per build folder). */
export function e2eKitDir(): string {
	return `.svelte-kit-${basename(e2eBuildDir())}`;
}
