import { describe, expect, test, vi } from 'vitest';
import type { SetupStatus, User } from '$lib/api';
import { gateTarget, guardScreen, isOpenRoute, type GateServices } from './signInGate';

const ana: User = { email: 'ana@example.com' };

function services(user: User | null, status: SetupStatus | Error): GateServices {
	return {
		currentUser: async () => user,
		setupStatus: async () => {
			if (status instanceof Error) throw status;
			return status;
		}
	};
}

describe('where a visitor goes', () => {
	test.each<[string, User | null, SetupStatus | Error, string | null]>([
		['signed in, set up', ana, { configured: true }, null],
		['signed in, not set up', ana, { configured: false }, null],
		['signed out, not set up', null, { configured: false }, '/setup'],
		['signed out, not set up, on this machine', null, { configured: false, local_access: true }, null],
		['signed out, set up, local access claimed', null, { configured: true, local_access: true }, '/login'],
		['signed out, set up', null, { configured: true }, '/login'],
		['signed out, status unknown', null, new Error('API 404: Not Found'), '/login'],
		['signed out, odd status answer', null, {} as SetupStatus, '/login']
	])('%s → %s', async (_name, user, status, target) => {
		expect(await gateTarget(services(user, status))).toBe(target);
	});

	test.each([
		['/login', true],
		['/login/check-email', true],
		['/auth/callback', true],
		['/setup', true],
		[null, true],
		['/', false],
		['/settings/passkeys', false]
	])('route %s is open to everyone: %s', (routeId, open) => {
		expect(isOpenRoute(routeId)).toBe(open);
	});
});

describe('guarding a screen', () => {
	const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

	test('an open route or a signed-in user shows at once, asking nothing', () => {
		const asked = { currentUser: vi.fn(), setupStatus: vi.fn() };
		const show = vi.fn();
		guardScreen('/setup', show, vi.fn(), asked, () => false);
		guardScreen('/', show, vi.fn(), asked, () => true);
		expect(show.mock.calls).toEqual([[true], [true]]);
		expect(asked.currentUser).not.toHaveBeenCalled();
	});

	test('a signed-out visitor sees nothing of the screen and is sent on', async () => {
		const show = vi.fn();
		const leave = vi.fn();
		guardScreen('/', show, leave, services(null, { configured: false }), () => false);
		await flush();
		expect(show.mock.calls).toEqual([[false]]);
		expect(leave).toHaveBeenCalledWith('/setup');
	});

	test('the answers of an overtaken check are dropped', async () => {
		const leave = vi.fn();
		const show = vi.fn();
		guardScreen('/', show, leave, services(null, { configured: true }), () => false);
		guardScreen('/login', show, leave, services(null, { configured: true }), () => false);
		await flush();
		expect(leave).not.toHaveBeenCalled();
		expect(show.mock.calls).toEqual([[false], [true]]);
	});
});
