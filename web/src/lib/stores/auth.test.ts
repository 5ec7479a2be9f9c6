import { afterEach, describe, expect, test, vi } from 'vitest';

afterEach(() => {
	vi.unstubAllGlobals();
	vi.resetModules();
});

/** A fresh store whose backend answers `me` and `logout` as given. */
async function storeWith(me: () => Response, logout: () => Response) {
	vi.stubGlobal(
		'fetch',
		vi.fn(async (url: string) => (String(url).endsWith('/api/auth/me') ? me() : logout()))
	);
	const { authStore } = await import('./auth');
	return authStore;
}

const json = (status: number, body: unknown) =>
	new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

describe('authStore', () => {
	test('load keeps the user and marks the check done; a refusal counts as nobody', async () => {
		let answer = json(200, { email: 'ana@example.com' });
		const store = await storeWith(() => answer, () => new Response(null, { status: 204 }));
		expect(store.value.loaded).toBe(false);
		expect(await store.load()).toEqual({ email: 'ana@example.com' });
		expect(store.value).toMatchObject({ user: { email: 'ana@example.com' }, loaded: true });

		answer = json(401, { detail: 'Not signed in' });
		expect(await store.load()).toBeNull();
		expect(store.value).toMatchObject({ user: null, loaded: true, error: null });
	});

	test('logout forgets the user even when the backend refuses, and passes the failure on', async () => {
		const store = await storeWith(
			() => json(200, { email: 'ana@example.com' }),
			() => json(500, { detail: 'boom' })
		);
		await store.load();
		await expect(store.logout()).rejects.toThrow('API 500');
		expect(store.value.user).toBeNull();
	});
});
