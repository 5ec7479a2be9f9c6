/**
 * The workspace actions and the stores they drive, against a small in-memory backend behind a
 * fake fetch, since their behaviour lies mostly in how the stores move together.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import type { Document, Session } from '$lib/api';

interface Backend {
	sessions: Session[];
	documents: Document[];
	/** Every request as "METHOD /path", in order. */
	requests: string[];
	/** Paths (without query) that answer as if the network were down. */
	offline: Set<string>;
	/** Paths whose answer waits for the promise. */
	held: Map<string, Promise<void>>;
	/** Answers given instead of the normal ones, by "METHOD /path". */
	replies: Map<string, Response>;
	bodies: unknown[];
}

function json(status: number, body: unknown): Response {
	return new Response(body === undefined ? null : JSON.stringify(body), {
		status,
		headers: { 'Content-Type': 'application/json' }
	});
}

/** Installs a fake fetch that serves the few endpoints the stores use. */
function installBackend(): Backend {
	const backend: Backend = {
		sessions: [],
		documents: [],
		requests: [],
		offline: new Set(),
		held: new Map(),
		replies: new Map(),
		bodies: []
	};
	vi.stubGlobal('fetch', async (input: string, init: RequestInit = {}) => {
		const url = new URL(input);
		const method = init.method ?? 'GET';
		const path = url.pathname;
		backend.requests.push(`${method} ${path}`);
		await backend.held.get(path);
		if (backend.offline.has(path)) throw new TypeError('Failed to fetch');
		const reply = backend.replies.get(`${method} ${path}`);
		if (reply) return reply;
		if (typeof init.body === 'string') backend.bodies.push(JSON.parse(init.body));
		let m: RegExpExecArray | null;
		if (path === '/api/sessions' && method === 'GET') return json(200, backend.sessions);
		if (path === '/api/sessions' && method === 'POST') {
			const body = JSON.parse(init.body as string);
			const session = { id: 100 + backend.sessions.length, name: body.name, document_count: 0 };
			backend.sessions.unshift(session);
			return json(200, session);
		}
		if ((m = /^\/api\/sessions\/(\d+)$/.exec(path)) && method === 'DELETE') {
			backend.sessions = backend.sessions.filter((s) => String(s.id) !== m![1]);
			return json(204, undefined);
		}
		if ((m = /^\/api\/sessions\/(\d+)\/documents$/.exec(path)) && method === 'GET') {
			return json(200, backend.documents.filter((d) => String(d.session_id) === m![1]));
		}
		if ((m = /^\/api\/documents\/([^/]+)$/.exec(path)) && method === 'DELETE') {
			backend.documents = backend.documents.filter((d) => d.id !== m![1]);
			return json(204, undefined);
		}
		if ((m = /^\/api\/documents\/([^/]+)\/status$/.exec(path))) {
			const document = backend.documents.find((d) => d.id === m![1]);
			return json(200, { status: document?.status ?? 'done', error_message: null });
		}
		if ((m = /^\/api\/documents\/([^/]+)\/undo$/.exec(path)) && method === 'POST') return json(204, undefined);
		if ((m = /^\/api\/documents\/([^/]+)\/content$/.exec(path))) {
			return json(200, { original_md: m[1], anonymized_md: m[1], spans: [] });
		}
		if ((m = /^\/api\/sessions\/(\d+)\/mappings$/.exec(path))) return json(200, []);
		return json(404, { detail: 'Not Found' });
	});
	return backend;
}

type Stores = Awaited<ReturnType<typeof freshStores>>;

/** Fresh copies of the stores (they are page-wide singletons). */
async function freshStores() {
	vi.resetModules();
	return {
		...(await import('$lib/stores/sessions')),
		...(await import('$lib/stores/documents')),
		...(await import('$lib/stores/connection')),
		...(await import('$lib/stores/viewer')),
		...(await import('$lib/stores/selection')),
		...(await import('$lib/stores/dictionary')),
		...(await import('$lib/stores/search')),
		...(await import('$lib/stores/deanon')),
		...(await import('$lib/stores/settings')),
		...(await import('$lib/stores/driftLock')),
		...(await import('$lib/stores/driftNotice')),
		...(await import('./actions'))
	};
}

const doc = (id: string, session_id: number, status = 'done'): Document => ({
	id,
	session_id,
	filename: `${id}.pdf`,
	status,
	error_message: null
});

let backend: Backend;
beforeEach(() => {
	backend = installBackend();
	backend.sessions = [
		{ id: 1, name: 'One', document_count: 1 },
		{ id: 2, name: 'Two', document_count: 2 },
		{ id: 3, name: 'Three', document_count: 0 }
	];
	backend.documents = [doc('a', 1), doc('b', 2), doc('c', 2)];
});
afterEach(() => {
	vi.unstubAllGlobals();
	vi.useRealTimers();
});

describe('sessions', () => {
	it('deleting the active session activates the first remaining one and loads its documents', async () => {
		const s = await freshStores();
		await s.sessionStore.load();
		await s.workspaceActions.selectSession(2);
		s.documentStore.select('b');
		s.searchStore.openModal();
		s.deanonStore.toggle();
		s.dictionaryStore.toggle(2);

		await s.workspaceActions.removeSession(2);

		expect(get(s.sessionStore).sessions.map((x) => x.id)).toEqual([1, 3]);
		expect(get(s.sessionStore).activeId).toBe(1);
		expect(get(s.documentStore).documents.map((d) => d.id)).toEqual(['a']);
		expect(get(s.documentStore).activeId).toBeNull();
		expect(get(s.searchStore).open).toBe(false);
		expect(get(s.deanonStore).activePanel).toBeNull();
		expect(get(s.dictionaryStore).open).toBe(false);
	});

	it('deleting the last session leaves none active; deleting another keeps the active one', async () => {
		const s = await freshStores();
		await s.sessionStore.load();
		await s.workspaceActions.selectSession(3);
		await s.workspaceActions.removeSession(1);
		expect(get(s.sessionStore).activeId).toBe(3);
		await s.workspaceActions.removeSession(2);
		await s.workspaceActions.removeSession(3);
		expect(get(s.sessionStore).sessions).toEqual([]);
		expect(get(s.sessionStore).activeId).toBeNull();
		expect(get(s.sessionStore.active)).toBeNull();
	});

	it('a failed deletion rejects and keeps the session', async () => {
		const s = await freshStores();
		await s.sessionStore.load();
		backend.offline.add('/api/sessions/2');
		await expect(s.workspaceActions.removeSession(2)).rejects.toThrow('Network error: Failed to fetch');
		expect(get(s.sessionStore).sessions).toHaveLength(3);
	});

	it('selecting another session clears its tools; selecting the active one again does not', async () => {
		const s = await freshStores();
		await s.workspaceActions.selectSession(1);
		s.searchStore.setQuery('alice', 2, 'review');
		await s.workspaceActions.selectSession(1);
		expect(get(s.searchStore).query).toBe('alice');
		await s.workspaceActions.selectSession(2);
		expect(get(s.searchStore).query).toBe('');
		expect(get(s.sessionStore).activeId).toBe(2);
	});

	it.each([
		['prefixes equal to their type names', { PERSONNE: 'personne ', EMAIL: '', URL: 'URL' }, undefined],
		['changed prefixes', { PERSONNE: 'CLIENT', LIEU: 'LIEU', EMAIL: '' }, { PERSONNE: 'CLIENT' }]
	])('creates a session with %s, listing it first and selecting it', async (_case, prefixes, sent) => {
		const s = await freshStores();
		await s.sessionStore.load();
		s.settingsStore.update((x) => ({ ...x, pseudonymPrefixes: prefixes }));
		const created = await s.workspaceActions.createSession('New');
		expect(backend.bodies.at(-1)).toEqual(sent ? { name: 'New', pseudonym_prefixes: sent } : { name: 'New' });
		expect(get(s.sessionStore).sessions[0]).toEqual(created);
		expect(get(s.sessionStore.active)).toEqual(created);
	});

	it('keeps the text of a failed load', async () => {
		const s = await freshStores();
		backend.offline.add('/api/sessions');
		await s.sessionStore.load();
		expect(get(s.sessionStore)).toMatchObject({ loading: false, error: 'NetworkError: Network error: Failed to fetch' });
	});
});

describe('document store', () => {
	it('removing the selected document selects the first remaining and refreshes the counts', async () => {
		const s = await freshStores();
		await s.sessionStore.load();
		await s.workspaceActions.selectSession(2);
		s.documentStore.select('c');
		backend.sessions[1].document_count = 1;
		await s.workspaceActions.removeDocument('c');
		expect(get(s.documentStore).documents.map((d) => d.id)).toEqual(['b']);
		expect(get(s.documentStore).activeId).toBe('b');
		expect(get(s.sessionStore).sessions[1].document_count).toBe(1);
	});

	it('drops the answer of a load that a session switch abandoned', async () => {
		const s = await freshStores();
		let release: () => void = () => {};
		backend.held.set('/api/sessions/2/documents', new Promise((resolve) => (release = resolve)));
		const slow = s.documentStore.load(2);
		s.documentStore.clear();
		await s.documentStore.load(1);
		release();
		await slow;
		expect(get(s.documentStore).documents.map((d) => d.id)).toEqual(['a']);
	});
});

describe('a session switch', () => {
	/** Session 2 with document b open, a popup, a selection menu, a search, and both tools open. */
	async function busySession() {
		const s = await freshStores();
		await s.sessionStore.load();
		await s.workspaceActions.selectSession(2);
		s.documentStore.select('b');
		await s.viewerStore.loadContent('b');
		s.viewerStore.selectSpan(7, 10, 20);
		s.viewerStore.setSearchQuery('lyon');
		s.selectionStore.set({ text: 'Jean', start: 0, end: 4, menuX: 5, menuY: 6 });
		s.searchStore.openModal();
		s.searchStore.setQuery('alice', 2, 'review');
		// Let the debounced search go out now, so that no timer outlives the test.
		await vi.waitFor(() => expect(backend.requests).toContain('POST /api/sessions/2/search'));
		s.deanonStore.toggle();
		s.dictionaryStore.toggle(2);
		return s;
	}

	it.each([
		['choosing another session', (s: Stores) => s.workspaceActions.selectSession(1), 1],
		['creating a session', (s: Stores) => s.workspaceActions.createSession('New'), 103],
		['deleting the active session', (s: Stores) => s.workspaceActions.removeSession(2), 1]
	])('by %s leaves nothing of the old one on screen', async (_case, run, nowActive) => {
		const s = await busySession();
		await run(s);
		expect(get(s.sessionStore).activeId).toBe(nowActive);
		expect(get(s.viewerStore)).toMatchObject({
			content: null,
			contentDocId: null,
			selectedSpanId: null,
			searchQuery: '',
			viewMode: 'review'
		});
		expect(get(s.selectionStore).menuVisible).toBe(false);
		expect(get(s.documentStore).activeId).toBeNull();
		expect(get(s.dictionaryStore).open).toBe(false);
		expect(get(s.deanonStore).activePanel).toBeNull();
		expect(get(s.searchStore).query).toBe('');
		await vi.waitFor(() => expect(backend.requests.at(-1)).toBe(`GET /api/sessions/${nowActive}/documents`));
	});

	it('to the active session again closes the document but keeps the session tools', async () => {
		const s = await busySession();
		await s.workspaceActions.selectSession(2);
		expect(get(s.viewerStore).content).toBeNull();
		expect(get(s.documentStore).documents.map((d) => d.id)).toEqual(['b', 'c']);
		expect(get(s.dictionaryStore).open).toBe(true);
		expect(get(s.deanonStore).activePanel).not.toBeNull();
		expect(get(s.searchStore).query).toBe('alice');
	});

	it('a failed creation changes nothing', async () => {
		const s = await busySession();
		backend.offline.add('/api/sessions');
		await expect(s.workspaceActions.createSession('New')).rejects.toThrow('Network error');
		expect(get(s.sessionStore).activeId).toBe(2);
		expect(get(s.viewerStore).contentDocId).toBe('b');
		expect(get(s.dictionaryStore).open).toBe(true);
	});
});

describe('documents', () => {
	it('a watched document that settles fetches the session counts again', async () => {
		const s = await freshStores();
		backend.documents = [doc('p', 2, 'processing')];
		vi.useFakeTimers();
		await s.workspaceActions.selectSession(2);
		backend.documents[0].status = 'done';
		backend.requests = [];
		await vi.advanceTimersByTimeAsync(1000);
		expect(backend.requests).toEqual(['GET /api/documents/p/status', 'GET /api/sessions']);
		expect(get(s.documentStore).documents[0].status).toBe('done');
	});
});

describe('undo', () => {
	const regeneration = (...pseudonyms: string[]) => ({
		code: 'regeneration_refused_drift',
		offenders: pseudonyms.map((pseudonym) => ({ pseudonym })),
		document_id: 'b'
	});
	const refused = (detail: unknown, status = 409) => json(status, { detail });

	it.each([
		{
			case: 'succeeds: the content is fetched again',
			reply: null,
			requests: ['POST /api/documents/b/undo', 'GET /api/documents/b/content'],
			notice: null,
			locked: []
		},
		{
			case: 'refused for regeneration drift: every pseudonym named once',
			reply: refused(regeneration('PERSON_1', 'PERSON_2', 'PERSON_1')),
			requests: ['POST /api/documents/b/undo'],
			notice: ['drift.regenerationRefused', { pseudonyms: 'PERSON_1, PERSON_2' }],
			locked: ['PERSON_1', 'PERSON_2']
		},
		{
			case: 'refused for undo drift: the pseudonym named',
			reply: refused({ code: 'undo_refused_drift', pseudonym: 'LIEU_4' }),
			requests: ['POST /api/documents/b/undo'],
			notice: ['undo.refusedDrift', { pseudonym: 'LIEU_4' }],
			locked: ['LIEU_4']
		},
		{
			case: 'refused for undo drift without a pseudonym',
			reply: refused({ code: 'undo_refused_drift', document_id: 'b' }),
			requests: ['POST /api/documents/b/undo'],
			notice: ['undo.refusedDriftGeneric', {}],
			locked: []
		},
		{
			case: 'refused for regeneration drift without offenders',
			reply: refused(regeneration()),
			requests: ['POST /api/documents/b/undo'],
			notice: ['undo.refusedDriftGeneric', {}],
			locked: []
		},
		{
			case: 'refused for another reason: nothing shown, nothing reloaded',
			reply: refused({ code: 'nothing_to_undo' }),
			requests: ['POST /api/documents/b/undo'],
			notice: null,
			locked: []
		},
		{
			case: 'fails on the server: nothing shown',
			reply: refused('Internal Server Error', 500),
			requests: ['POST /api/documents/b/undo'],
			notice: null,
			locked: []
		}
	] as const)('$case', async ({ reply, requests, notice, locked }) => {
		const s = await freshStores();
		const { t } = await import('$lib/i18n');
		if (reply) backend.replies.set('POST /api/documents/b/undo', reply);
		s.sessionStore.select(2);
		s.documentStore.select('b');
		vi.useFakeTimers();
		await s.workspaceActions.undo();
		expect(backend.requests).toEqual(requests);
		expect(get(s.connectionStore).notice).toBeNull();
		expect(get(s.driftNotice)).toBe(notice ? t(notice[0], notice[1]) : null);
		for (const pseudonym of locked) expect(s.driftLockStore.isLocked(2, pseudonym)).toBe(true);
		for (const pseudonym of locked) expect(s.driftLockStore.isLocked(1, pseudonym)).toBe(false);
		// The notice stays 8 s.
		await vi.advanceTimersByTimeAsync(7999);
		expect(get(s.driftNotice)).toBe(notice ? t(notice[0], notice[1]) : null);
		await vi.advanceTimersByTimeAsync(1);
		expect(get(s.driftNotice)).toBeNull();
	});

	it('with no document selected sends nothing', async () => {
		const s = await freshStores();
		s.sessionStore.select(2);
		await s.workspaceActions.undo();
		expect(backend.requests).toEqual([]);
	});

	it('that cannot reach the backend reconciles: the content is reloaded and the notice says so', async () => {
		const s = await freshStores();
		backend.offline.add('/api/documents/b/undo');
		s.sessionStore.select(2);
		s.documentStore.select('b');
		await s.workspaceActions.undo();
		await vi.waitFor(() => expect(get(s.connectionStore).notice).toBe('reloaded'));
		expect(backend.requests).toEqual(['POST /api/documents/b/undo', 'GET /api/documents/b/content']);
		expect(get(s.driftNotice)).toBeNull();
	});

	it('locks the pseudonyms of a drift refusal in the active session and raises the drift notice', async () => {
		const s = await freshStores();
		const { driftLockStore, driftNotice } = s;
		const show = vi.spyOn(driftNotice, 'show');
		const detail = {
			code: 'regeneration_refused_drift',
			offenders: [{ pseudonym: 'PERSON_1' }, { pseudonym: 'PERSON_2' }, { pseudonym: 'PERSON_1' }]
		};
		backend.replies.set('POST /api/documents/b/undo', json(409, { detail }));
		s.sessionStore.select(2);
		s.documentStore.select('b');
		await s.workspaceActions.undo();
		expect(driftLockStore.isLocked(2, 'PERSON_2')).toBe(true);
		expect(driftLockStore.isLocked(1, 'PERSON_2')).toBe(false);
		expect(show).toHaveBeenCalledWith(expect.stringContaining('PERSON_1, PERSON_2'));
		expect(backend.requests).toEqual(['POST /api/documents/b/undo']);
	});
});

describe('reconciliation after a network failure', () => {
	it.each([
		['reloads the open document', false, [], 'reloaded', ['GET /api/documents/b/content']],
		['also reloads an open dictionary', true, [], 'reloaded', ['GET /api/documents/b/content', 'GET /api/sessions/2/mappings']],
		['reports a reload that fails', true, ['/api/sessions/2/mappings'], 'unreachable', ['GET /api/documents/b/content', 'GET /api/sessions/2/mappings']]
	])('%s', async (_case, dictionaryOpen, offline, notice, reloads) => {
		const s = await freshStores();
		await s.workspaceActions.selectSession(2);
		s.documentStore.select('b');
		if (dictionaryOpen) {
			s.dictionaryStore.toggle(2);
			await vi.waitFor(() => expect(get(s.dictionaryStore).loading).toBe(false));
		}
		for (const path of offline) backend.offline.add(path);
		backend.requests = [];
		vi.useFakeTimers();
		await s.workspaceActions.reconcile();
		expect(backend.requests).toEqual(reloads);
		expect(get(s.connectionStore)).toEqual({ notice, reconciling: false });
		await vi.advanceTimersByTimeAsync(5999);
		expect(get(s.connectionStore).notice).toBe(notice);
		await vi.advanceTimersByTimeAsync(1);
		expect(get(s.connectionStore).notice).toBeNull();
	});

	it('shows "reloaded" when there was nothing to reload, and runs one reconciliation at a time', async () => {
		const s = await freshStores();
		s.documentStore.select('x');
		const first = s.workspaceActions.reconcile();
		const second = s.workspaceActions.reconcile();
		await Promise.all([first, second]);
		expect(backend.requests).toEqual(['GET /api/documents/x/content']);
		s.documentStore.select(null);
		await s.workspaceActions.reconcile();
		expect(get(s.connectionStore).notice).toBe('reloaded');
	});

	it('restarts the notice time when a notice is shown again', async () => {
		const s = await freshStores();
		vi.useFakeTimers();
		s.connectionStore.showNotice('unreachable');
		await vi.advanceTimersByTimeAsync(4000);
		s.connectionStore.showNotice('reloaded');
		await vi.advanceTimersByTimeAsync(4000);
		expect(get(s.connectionStore).notice).toBe('reloaded');
		await vi.advanceTimersByTimeAsync(2000);
		expect(get(s.connectionStore).notice).toBeNull();
	});
});
