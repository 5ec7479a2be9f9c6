import { afterEach, expect, test, vi } from 'vitest';

async function loadMode(env: Record<string, string>, origin?: string) {
	vi.resetModules();
	for (const [name, value] of Object.entries(env)) vi.stubEnv(name, value);
	if (origin) vi.stubGlobal('location', { origin });
	return import('./buildMode');
}

afterEach(() => {
	vi.unstubAllEnvs();
	vi.unstubAllGlobals();
});

test.each([
	['desktop (any mode but "web")', { MODE: 'production' }, undefined, 'desktop', 'http://127.0.0.1:8741', 'same-origin'],
	['desktop ignores the web base URL', { MODE: 'development', VITE_BRISEL_API_BASE: 'https://api.example.com' }, undefined, 'desktop', 'http://127.0.0.1:8741', 'same-origin'],
	['web with a configured base URL', { MODE: 'web', VITE_BRISEL_API_BASE: 'https://api.example.com/' }, 'https://brisel.example.com', 'web', 'https://api.example.com', 'include'],
	['web defaults to the page origin', { MODE: 'web', VITE_BRISEL_API_BASE: '' }, 'https://brisel.example.com', 'web', 'https://brisel.example.com', 'include']
])('%s', async (_case, env, origin, mode, baseUrl, credentials) => {
	const loaded = await loadMode(env, origin);
	expect(loaded.buildMode).toBe(mode);
	expect(loaded.backendBaseUrl).toBe(baseUrl);
	expect(loaded.credentialsMode).toBe(credentials);
});
