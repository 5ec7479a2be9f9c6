/**
 * The build mode, fixed when the page is built.
 *
 * `npm run build` gives desktop mode, the page carried inside the program: it talks to the local
 * backend at a fixed address. `npm run build:web` (Vite mode "web") gives the page served to an
 * ordinary browser: the backend's address comes from VITE_BRISEL_API_BASE, or is the page's own
 * origin when that is unset, and cookies go along on cross-origin calls.
 */

export type BuildMode = 'desktop' | 'web';

export const DESKTOP_BACKEND_URL = 'http://127.0.0.1:8741';

export const buildMode: BuildMode = import.meta.env.MODE === 'web' ? 'web' : 'desktop';

export const isWebMode = buildMode === 'web';

/** Credentials mode of every backend call made through the client. */
export const credentialsMode: RequestCredentials = isWebMode ? 'include' : 'same-origin';

function webBackendUrl(): string {
	const configured = (import.meta.env.VITE_BRISEL_API_BASE ?? '').trim();
	if (configured) return configured.replace(/\/+$/, '');
	// The page's own origin; before a page exists (prerendering) paths stay relative to it.
	return typeof location === 'undefined' ? '' : location.origin;
}

/** Backend base URL, without a trailing slash; every request path is appended to it. */
export const backendBaseUrl: string = isWebMode ? webBackendUrl() : DESKTOP_BACKEND_URL;
