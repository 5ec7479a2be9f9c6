/**
 * A stand-in for the local backend and the report service, for browser tests.
 *
 * One real HTTP server on a free loopback port. It serves the built page (with the same path
 * fallbacks as the program: "x" → "x.html" → "x/index.html" → "index.html") and answers the API
 * from state kept in memory, which a test reads and changes directly. Knobs change what it
 * answers: failing health checks, the analyzer's readiness, and per-request overrides (a status,
 * a body, a delay, a dropped connection) matched by method and path.
 *
 * Review state: a session's entities (one per distinct text or group of merged texts, with type and
 * pseudonym) live in `entities`; a document added with `source` (its original Markdown) answers a
 * content derived from them on every read, so edits, selections, dictionary terms and undo show
 * up as the real backend would show them. `refuse` makes an endpoint answer one of the refusals
 * the page recognises (builders in `refusals`).
 *
 * Sign-in, passkeys and first-run setup are answered by `auth` (see stubAuth.ts).
 *
 * The page calls the backend at its fixed desktop address; `fixtures.ts` forwards those requests
 * (and the report service's) here. Report-service requests arrive under "/__report" and upload
 * URLs under "/__upload".
 */

import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import type { AddressInfo } from 'node:net';
import { StubAuth } from './stubAuth';

export type Id = string | number;

export interface StubSession {
	id: Id;
	name: string;
	pseudonym_prefixes?: Record<string, string>;
}

export interface StubDocument {
	id: string;
	session_id: Id;
	filename: string;
	status: string;
	error_message: string | null;
	/**
	 * Statuses the next status checks answer, one per check; when used up the document keeps
	 * the last one. Lets a test make a document settle after a few polls.
	 */
	statusScript?: string[];
	content?: {
		original_md: string;
		anonymized_md: string;
		spans: unknown[];
		images?: unknown[];
	};
	bytes?: Buffer;
	/** Original Markdown; when set (and `content` is not), the content is derived from the entities. */
	source?: string;
	/** Pictures of a derived content, referred to in `source` as "![…](brisel-image://{id})". */
	images?: StubImage[];
}

export interface StubEntity {
	id: number;
	session_id: Id;
	entity_type: string;
	/** The texts the pseudonym stands for (more than one after a merge). */
	strings: string[];
	pseudonym: string;
	is_deanonymized: boolean;
	is_manual: boolean;
}

export interface StubImage {
	id: string;
	width: number;
	height: number;
	version: number;
	is_page_flip: boolean;
	/** Regions holding personal data, each of an entity (by id). */
	regions: { entityId: number; rects: { x: number; y: number; w: number; h: number }[] }[];
}

export interface RecordedRequest {
	method: string;
	/** Path without the query. */
	path: string;
	query: URLSearchParams;
	headers: IncomingMessage['headers'];
	body: Buffer;
	/** Milliseconds since the stub started. */
	at: number;
}

export interface OverrideAnswer {
	status?: number;
	/** A string, a Buffer, or anything else (sent as JSON). */
	body?: unknown;
	headers?: Record<string, string>;
	/** Wait this long before answering (or dropping). */
	delayMs?: number;
	/** Close the connection without an answer: the page sees a network failure. */
	drop?: boolean;
	/** Answer normally after the delay (delay only). */
	passThrough?: boolean;
}

export interface Override {
	method: string | '*';
	path: RegExp;
	/** How many requests it answers; unlimited when absent. */
	times?: number;
	answer: OverrideAnswer | ((req: RecordedRequest) => OverrideAnswer);
}

export interface Knobs {
	/** The next N health checks fail with 503. */
	healthFailures: number;
	analyzerReady: boolean;
	/** Status given to uploaded documents. */
	uploadStatus: string;
	/** Statuses an uploaded document then answers to its checks (see StubDocument.statusScript). */
	uploadStatusScript?: string[];
}

/** The endpoints of the review screens, by name, for `refuse` and `sent`. */
export const ENDPOINTS = {
	content: ['GET', /^\/api\/documents\/[^/]+\/content$/],
	editSpan: ['PATCH', /^\/api\/documents\/[^/]+\/spans\/[^/]+$/],
	anonymizeSelection: ['POST', /^\/api\/documents\/[^/]+\/anonymize-selection$/],
	unflip: ['POST', /^\/api\/documents\/[^/]+\/images\/[^/]+\/unflip$/],
	undo: ['POST', /^\/api\/documents\/[^/]+\/undo$/],
	image: ['GET', /^\/api\/documents\/[^/]+\/images\/[^/]+$/],
	mappings: ['GET', /^\/api\/sessions\/[^/]+\/mappings$/],
	addMapping: ['POST', /^\/api\/sessions\/[^/]+\/mappings$/],
	editMapping: ['PATCH', /^\/api\/sessions\/[^/]+\/mappings\/[^/]+$/],
	propagate: ['POST', /^\/api\/sessions\/[^/]+\/propagate$/],
	search: ['POST', /^\/api\/sessions\/[^/]+\/search$/],
	deanonymizeText: ['POST', /^\/api\/sessions\/[^/]+\/deanonymize$/],
	anonymizeText: ['POST', /^\/api\/sessions\/[^/]+\/anonymize-text$/],
	deanonymizeDocument: ['POST', /^\/api\/sessions\/[^/]+\/deanonymize-document$/]
} as const satisfies Record<string, readonly [string, RegExp]>;

export type EndpointName = keyof typeof ENDPOINTS;

/** The refusals of the backend contract, as answers for `refuse` (or `override`). */
export const refusals = {
	mergeConfirmationRequired: (target_pseudonym: string, merges_with: string[]): OverrideAnswer =>
		coded(409, { code: 'merge_confirmation_required', target_pseudonym, merges_with }),
	deanonymizeScopeRequired: (strings: string[]): OverrideAnswer =>
		coded(409, { code: 'deanonymize_scope_required', strings }),
	/** `offenders` may repeat a pseudonym; the page keeps each once. */
	regenerationRefusedDrift: (offenders: string[], document_id?: string): OverrideAnswer =>
		coded(409, {
			code: 'regeneration_refused_drift',
			offenders: offenders.map((pseudonym) => ({ pseudonym, occurrences_expected: 1, occurrences_found: 0 })),
			...(document_id === undefined ? {} : { document_id })
		}),
	undoRefusedDrift: (pseudonym: string, document_id?: string): OverrideAnswer =>
		coded(409, { code: 'undo_refused_drift', pseudonym, ...(document_id === undefined ? {} : { document_id }) }),
	alreadyInDictionary: (original_text: string, pseudonym: string): OverrideAnswer =>
		coded(409, { code: 'already_in_dictionary', original_text, pseudonym }),
	dictionaryEntryEmpty: (): OverrideAnswer => coded(422, { code: 'dictionary_entry_empty' }),
	unsupportedFormat: (): OverrideAnswer => ({ status: 415, body: { detail: 'Unsupported file format' } })
};

function coded(status: number, detail: Record<string, unknown>): OverrideAnswer {
	return { status, body: { detail } };
}

/** Formats the document deanonymization takes (by extension). */
const DEANONYMIZABLE = ['docx', 'xlsx', 'pptx', 'txt', 'md', 'csv'];

export interface ReportRecord {
	uploads: { reservation: Record<string, unknown>; bytes?: Buffer }[];
	reports: Record<string, unknown>[];
}

const CONTENT_TYPES: Record<string, string> = {
	'.html': 'text/html; charset=utf-8',
	'.js': 'text/javascript; charset=utf-8',
	'.css': 'text/css; charset=utf-8',
	'.json': 'application/json',
	'.png': 'image/png',
	'.svg': 'image/svg+xml',
	'.ico': 'image/x-icon',
	'.woff2': 'font/woff2'
};

export class StubBackend {
	readonly started = Date.now();
	sessions: StubSession[] = [];
	documents: StubDocument[] = [];
	/** Answers of GET mappings by session id, instead of the list derived from `entities`. */
	mappings = new Map<string, unknown[]>();
	entities: StubEntity[] = [];
	/** Entities as they were before each review change, newest last, by session id. */
	private history = new Map<string, StubEntity[][]>();
	private pseudonymCounters = new Map<string, number>();
	knobs: Knobs = { healthFailures: 0, analyzerReady: true, uploadStatus: 'done' };
	overrides: Override[] = [];
	requests: RecordedRequest[] = [];
	report: ReportRecord = { uploads: [], reports: [] };
	/** The export answer: body and headers by format; default a small Markdown file. */
	exportAnswer: (format: string, documentId: string | null) => OverrideAnswer = (format, documentId) =>
		defaultExport(this, format, documentId);
	exportProgress: { status: string; done?: number; total?: number } = { status: 'idle' };
	/** Sign-in, passkeys and first-run setup. */
	auth = new StubAuth();

	private nextId = 1;
	private server: Server | null = null;
	url = '';

	/** The page build it serves; a web-mode test serves another one (see fixtures.ts). */
	constructor(public pageDir: string | null) {}

	/** Listens on `port` (default: any free one); rejects when it is taken. */
	async start(port = 0): Promise<this> {
		this.server = createServer((req, res) => void this.handle(req, res));
		await new Promise<void>((resolve, reject) => {
			this.server!.once('error', reject);
			this.server!.listen(port, '127.0.0.1', resolve);
		});
		this.url = `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
		return this;
	}

	async close(): Promise<void> {
		if (!this.server) return;
		this.server.closeAllConnections();
		await new Promise<void>((resolve) => this.server!.close(() => resolve()));
		this.server = null;
	}

	/** Fresh state between tests; the server keeps running. */
	reset(): void {
		this.sessions = [];
		this.documents = [];
		this.mappings.clear();
		this.entities = [];
		this.history.clear();
		this.pseudonymCounters.clear();
		this.knobs = { healthFailures: 0, analyzerReady: true, uploadStatus: 'done' };
		this.overrides = [];
		this.requests = [];
		this.report = { uploads: [], reports: [] };
		this.exportAnswer = (format, documentId) => defaultExport(this, format, documentId);
		this.exportProgress = { status: 'idle' };
		this.auth = new StubAuth();
	}

	// ---- State helpers for tests ---------------------------------------------------------------

	addSession(name: string, id: Id = this.nextId++): StubSession {
		const session = { id, name };
		this.sessions.push(session);
		return session;
	}

	addDocument(sessionId: Id, filename: string, status = 'done', extra: Partial<StubDocument> = {}): StubDocument {
		const doc: StubDocument = {
			id: `doc-${this.nextId++}`,
			session_id: sessionId,
			filename,
			status,
			error_message: null,
			...extra
		};
		this.documents.push(doc);
		return doc;
	}

	/** A new entity of the session, with a fresh pseudonym "{TYPE}_{n}" unless one is given. */
	addEntity(sessionId: Id, entity_type: string, text: string | string[], extra: Partial<StubEntity> = {}): StubEntity {
		const entity: StubEntity = {
			id: this.nextId++,
			session_id: sessionId,
			entity_type,
			strings: Array.isArray(text) ? [...text] : [text],
			pseudonym: extra.pseudonym ?? this.freshPseudonym(sessionId, entity_type),
			is_deanonymized: false,
			is_manual: false,
			...extra
		};
		this.entities.push(entity);
		return entity;
	}

	/** The content the document answers now. */
	contentOf(doc: StubDocument): NonNullable<StubDocument['content']> {
		if (doc.content) return doc.content;
		if (doc.source !== undefined) return deriveContent(doc.source, this.liveEntities(doc.session_id), doc.images ?? []);
		return {
			original_md: `# ${doc.filename}\n\nJean Dupont lives in Lyon.`,
			anonymized_md: `# ${doc.filename}\n\nPERSONNE_1 lives in LIEU_1.`,
			spans: [],
			images: []
		};
	}

	/** Makes the next `times` requests to `endpoint` answer `answer` (a refusal from `refusals`). */
	refuse(endpoint: EndpointName, answer: OverrideAnswer, times = 1): void {
		const [method, path] = ENDPOINTS[endpoint];
		this.override(method, path, answer, times);
	}

	/** Requests received by `endpoint`, with their JSON bodies (null when there is none). */
	sent(endpoint: EndpointName): (RecordedRequest & { json: unknown })[] {
		const [method, path] = ENDPOINTS[endpoint];
		return this.seen(method, path).map((r) => ({ ...r, json: parseJson(r.body) }));
	}

	/** Answers the next matching request(s) differently; the newest override wins. */
	override(method: string | '*', path: RegExp, answer: Override['answer'], times?: number): void {
		this.overrides.unshift({ method, path, answer, times });
	}

	/** Requests seen so far that match. */
	seen(method: string | '*', path: RegExp): RecordedRequest[] {
		return this.requests.filter((r) => (method === '*' || r.method === method) && path.test(r.path));
	}

	// ---- Serving -------------------------------------------------------------------------------

	private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
		const url = new URL(req.url ?? '/', 'http://stub');
		const body = await readBody(req);
		const origin = req.headers.origin;
		if (origin) {
			// The page runs on another origin than the backend it calls, as in the program.
			res.setHeader('Access-Control-Allow-Origin', origin);
			res.setHeader('Access-Control-Allow-Credentials', 'true');
			res.setHeader('Access-Control-Expose-Headers', 'Content-Disposition');
			res.setHeader('Vary', 'Origin');
		}
		if (req.method === 'OPTIONS') {
			res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, PATCH, DELETE');
			res.setHeader('Access-Control-Allow-Headers', req.headers['access-control-request-headers'] ?? '*');
			res.writeHead(204).end();
			return;
		}
		// A fresh connection for every call, page files included (the viewer's code arrives while
		// the page runs): the browser silently resends a request whose reused connection closed
		// without an answer, which would hide the dropped connections below.
		res.shouldKeepAlive = false;
		const isApi = isApiPath(url.pathname);
		if (!isApi) return this.servePage(url.pathname, res);

		const recorded: RecordedRequest = {
			method: req.method ?? 'GET',
			path: url.pathname,
			query: url.searchParams,
			headers: req.headers,
			body,
			at: Date.now() - this.started
		};
		this.requests.push(recorded);

		const override = this.takeOverride(recorded);
		if (override) {
			const answer = typeof override.answer === 'function' ? override.answer(recorded) : override.answer;
			if (answer.delayMs) await sleep(answer.delayMs);
			if (answer.drop) {
				req.socket.destroy();
				return;
			}
			if (!answer.passThrough) return send(res, answer.status ?? 200, answer.body, answer.headers);
		}
		let answer: OverrideAnswer;
		try {
			answer = this.route(recorded);
		} catch (error) {
			answer = { status: 500, body: { detail: String(error) } };
		}
		send(res, answer.status ?? 200, answer.body, answer.headers);
	}

	private takeOverride(req: RecordedRequest): Override | null {
		for (const o of this.overrides) {
			if ((o.method === '*' || o.method === req.method) && o.path.test(req.path) && (o.times ?? 1) > 0) {
				if (o.times !== undefined) o.times -= 1;
				return o;
			}
		}
		return null;
	}

	private async servePage(path: string, res: ServerResponse): Promise<void> {
		if (!this.pageDir) return send(res, 404, 'no page');
		const rel = normalize(decodeURIComponent(path)).replace(/^\/+/, '').replace(/\/$/, '');
		if (rel.startsWith('..')) return send(res, 400, 'bad path');
		const candidates = rel === '' ? ['index.html'] : [rel, `${rel}.html`, `${rel}/index.html`, 'index.html'];
		for (const candidate of candidates) {
			const file = join(this.pageDir, candidate);
			try {
				if (!(await stat(file)).isFile()) continue;
				const data = await readFile(file);
				res.writeHead(200, { 'Content-Type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream' });
				res.end(data);
				return;
			} catch {
				// next candidate
			}
		}
		send(res, 404, 'not found');
	}

	// ---- The API -------------------------------------------------------------------------------

	private sessionView(s: StubSession) {
		return {
			id: s.id,
			name: s.name,
			document_count: this.documents.filter((d) => d.session_id === s.id).length
		};
	}

	private documentView(d: StubDocument) {
		return { id: d.id, session_id: d.session_id, filename: d.filename, status: d.status, error_message: d.error_message };
	}

	private findSession(id: string): StubSession | undefined {
		return this.sessions.find((s) => String(s.id) === id);
	}

	private route(req: RecordedRequest): OverrideAnswer {
		const { method, path } = req;
		const json = () => JSON.parse(req.body.toString('utf8') || 'null');
		let m: RegExpMatchArray | null;

		const auth = this.auth.route(req);
		if (auth) return auth;
		if (path === '/health' && method === 'GET') {
			if (this.knobs.healthFailures > 0) {
				this.knobs.healthFailures -= 1;
				return { status: 503, body: { detail: 'starting' } };
			}
			return { body: { status: 'ok', analyzer_ready: this.knobs.analyzerReady } };
		}
		if (path === '/api/sessions') {
			if (method === 'GET') return { body: this.sessions.map((s) => this.sessionView(s)) };
			if (method === 'POST') {
				const { name, pseudonym_prefixes } = json();
				const session: StubSession = { id: this.nextId++, name };
				if (pseudonym_prefixes) session.pseudonym_prefixes = pseudonym_prefixes;
				this.sessions.unshift(session);
				return { status: 201, body: this.sessionView(session) };
			}
		}
		if ((m = path.match(/^\/api\/sessions\/([^/]+)$/))) {
			const session = this.findSession(m[1]);
			if (!session) return { status: 404, body: { detail: 'Session not found' } };
			if (method === 'PATCH') {
				session.name = json().name;
				return { body: this.sessionView(session) };
			}
			if (method === 'DELETE') {
				this.sessions = this.sessions.filter((s) => s !== session);
				this.documents = this.documents.filter((d) => d.session_id !== session.id);
				return { status: 204 };
			}
		}
		if ((m = path.match(/^\/api\/sessions\/([^/]+)\/documents$/))) {
			const session = this.findSession(m[1]);
			if (!session) return { status: 404, body: { detail: 'Session not found' } };
			if (method === 'GET') {
				return { body: this.documents.filter((d) => d.session_id === session.id).map((d) => this.documentView(d)) };
			}
			if (method === 'POST') return this.upload(session, req);
		}
		if ((m = path.match(/^\/api\/sessions\/([^/]+)\/(mappings|propagate|search|deanonymize|anonymize-text|deanonymize-document)$/))) {
			const session = this.findSession(m[1]);
			if (!session) return { status: 404, body: { detail: 'Session not found' } };
			const answer = this.sessionTool(session, m[2], req);
			if (answer) return answer;
		}
		if ((m = path.match(/^\/api\/sessions\/([^/]+)\/mappings\/([^/]+)$/)) && method === 'PATCH') {
			const session = this.findSession(m[1]);
			const entity = this.entities.find(
				(e) => session && e.session_id === session.id && mappingsOf(e).some((entry) => String(entry.id) === m![2])
			);
			if (!session || !entity) return { status: 404, body: { detail: 'Mapping not found' } };
			const answer = this.editEntity(entity, json());
			return answer.status ? answer : { status: 204 };
		}
		if ((m = path.match(/^\/api\/sessions\/([^/]+)\/export-name$/)) && method === 'GET') {
			const session = this.findSession(m[1]);
			const doc = this.documents.find((d) => d.id === req.query.get('document_id'));
			if (!session || !doc) return { status: 404, body: { detail: 'Not found' } };
			const base = doc.filename.replace(/\.[^.]*$/, '');
			const ext = req.query.get('format') === 'md' ? 'md' : (doc.filename.split('.').pop() ?? 'bin');
			return { body: { filename: `${base}_anonymized.${ext}` } };
		}
		if ((m = path.match(/^\/api\/sessions\/([^/]+)\/export-progress$/)) && method === 'GET') {
			return { body: this.exportProgress };
		}
		if ((m = path.match(/^\/api\/sessions\/([^/]+)\/export$/)) && method === 'GET') {
			if (!this.findSession(m[1])) return { status: 404, body: { detail: 'Session not found' } };
			return this.exportAnswer(req.query.get('format') ?? 'md', req.query.get('document_id'));
		}
		if ((m = path.match(/^\/api\/sessions\/([^/]+)\/report-archive$/)) && method === 'GET') {
			const docs = this.documents.filter((d) => String(d.session_id) === m![1]);
			return {
				body: Buffer.from(`PK-stub-archive:${docs.map((d) => d.filename).join(',')}`),
				headers: { 'Content-Type': 'application/zip' }
			};
		}
		if ((m = path.match(/^\/api\/documents\/([^/]+)$/)) && method === 'DELETE') {
			const before = this.documents.length;
			this.documents = this.documents.filter((d) => d.id !== m![1]);
			return before === this.documents.length ? { status: 404, body: { detail: 'Document not found' } } : { status: 204 };
		}
		if ((m = path.match(/^\/api\/documents\/([^/]+)\/status$/)) && method === 'GET') {
			const doc = this.documents.find((d) => d.id === m![1]);
			if (!doc) return { status: 404, body: { detail: 'Document not found' } };
			if (doc.statusScript?.length) doc.status = doc.statusScript.shift()!;
			return { body: { status: doc.status, error_message: doc.error_message } };
		}
		if ((m = path.match(/^\/api\/documents\/([^/]+)\/(content|spans\/[^/]+|anonymize-selection|undo|images\/[^/]+(?:\/unflip)?)$/))) {
			const doc = this.documents.find((d) => d.id === m![1]);
			if (!doc) return { status: 404, body: { detail: 'Document not found' } };
			const answer = this.documentReview(doc, m[2], req);
			if (answer) return answer;
		}
		if (path.startsWith('/__report')) return this.reportService(req);
		if (path.startsWith('/__upload/') && method === 'PUT') {
			const upload = this.report.uploads.find((u) => `/__upload/${u.reservation.uploadId}` === path);
			if (!upload) return { status: 403, body: 'unknown upload' };
			upload.bytes = req.body;
			return { status: 200, body: '' };
		}
		return { status: 404, body: { detail: 'Not Found' } };
	}

	// ---- Review ---------------------------------------------------------------------------------

	private liveEntities(sessionId: Id): StubEntity[] {
		return this.entities.filter((e) => e.session_id === sessionId && !e.is_deanonymized);
	}

	private freshPseudonym(sessionId: Id, type: string): string {
		const key = `${sessionId}/${type}`;
		const n = (this.pseudonymCounters.get(key) ?? 0) + 1;
		this.pseudonymCounters.set(key, n);
		return `${type}_${n}`;
	}

	/** Keeps the session's entities as they are now, for undo. */
	private remember(sessionId: Id): void {
		const key = String(sessionId);
		const snapshot = this.entities.filter((e) => e.session_id === sessionId).map((e) => ({ ...e, strings: [...e.strings] }));
		this.history.set(key, [...(this.history.get(key) ?? []), snapshot]);
	}

	private documentReview(doc: StubDocument, what: string, req: RecordedRequest): OverrideAnswer | null {
		const { method } = req;
		if (what === 'content' && method === 'GET') return { body: this.contentOf(doc) };
		if (what.startsWith('spans/') && method === 'PATCH') {
			const id = what.slice('spans/'.length);
			const entity = this.entities.find((e) => String(e.id) === id && e.session_id === doc.session_id);
			if (!entity) return { status: 404, body: { detail: 'Span not found' } };
			return this.editEntity(entity, parseJson(req.body) as EditBody);
		}
		if (what === 'anonymize-selection' && method === 'POST') {
			const text = String((parseJson(req.body) as { text?: unknown })?.text ?? '').trim();
			if (!text) return { status: 422, body: { detail: 'Empty selection' } };
			this.remember(doc.session_id);
			const entity =
				this.liveEntities(doc.session_id).find((e) => e.strings.includes(text)) ??
				this.addEntity(doc.session_id, 'PERSONNE', text, { is_manual: true });
			return { body: { original_text: text, pseudonym: entity.pseudonym, entity_type: entity.entity_type } };
		}
		if (what === 'undo' && method === 'POST') {
			const steps = this.history.get(String(doc.session_id)) ?? [];
			const previous = steps.pop();
			if (previous) this.entities = [...this.entities.filter((e) => e.session_id !== doc.session_id), ...previous];
			return { status: 204 };
		}
		const image = what.match(/^images\/([^/]+)(\/unflip)?$/);
		const picture = image && doc.images?.find((i) => i.id === decodeURIComponent(image[1]));
		if (image && !picture) return { status: 404, body: { detail: 'Image not found' } };
		if (picture && image?.[2] && method === 'POST') {
			picture.is_page_flip = false;
			picture.version += 1;
			return { status: 204 };
		}
		if (picture && !image?.[2] && method === 'GET') return { body: pictureSvg(picture, req.query.get('mode') ?? ''), headers: { 'Content-Type': 'image/svg+xml' } };
		return null;
	}

	/** An entity edit from a span or a dictionary entry; refuses as the real backend does. */
	private editEntity(entity: StubEntity, body: EditBody): OverrideAnswer {
		const live = this.liveEntities(entity.session_id);
		if (body.action === 'change_pseudonym') {
			const pseudonym = String(body.new_pseudonym ?? '').trim();
			if (!pseudonym) return { status: 422, body: { detail: 'Pseudonym must not be empty' } };
			const target = live.find((e) => e !== entity && e.pseudonym === pseudonym);
			if (target && !body.confirm_merge) {
				return refusals.mergeConfirmationRequired(pseudonym, [...target.strings, ...entity.strings]);
			}
			this.remember(entity.session_id);
			if (target) {
				target.strings.push(...entity.strings);
				this.entities = this.entities.filter((e) => e !== entity);
				return { body: { pseudonym, entity_type: target.entity_type } };
			}
			entity.pseudonym = pseudonym;
		} else if (body.action === 'change_type') {
			const type = String(body.new_entity_type ?? '');
			if (!type) return { status: 422, body: { detail: 'Entity type must not be empty' } };
			this.remember(entity.session_id);
			entity.entity_type = type;
			entity.pseudonym = this.freshPseudonym(entity.session_id, type);
		} else if (body.action === 'deanonymize') {
			if (entity.strings.length > 1 && !body.scope) return refusals.deanonymizeScopeRequired(entity.strings);
			this.remember(entity.session_id);
			if (body.scope === 'string' && entity.strings.length > 1) {
				// The first text goes back to clear text; the others keep the pseudonym.
				const [first, ...rest] = entity.strings;
				entity.strings = rest;
				this.addEntity(entity.session_id, entity.entity_type, first, { pseudonym: entity.pseudonym, is_deanonymized: true });
			} else {
				entity.is_deanonymized = true;
			}
		} else {
			return { status: 422, body: { detail: 'Unknown action' } };
		}
		return { body: { pseudonym: entity.pseudonym, entity_type: entity.entity_type } };
	}

	private sessionTool(session: StubSession, tool: string, req: RecordedRequest): OverrideAnswer | null {
		const { method } = req;
		const body = (parseJson(req.body) ?? {}) as Record<string, unknown>;
		const own = this.entities.filter((e) => e.session_id === session.id);
		if (tool === 'mappings' && method === 'GET') {
			return { body: this.mappings.get(String(session.id)) ?? own.flatMap(mappingsOf) };
		}
		if (tool === 'mappings' && method === 'POST') {
			const text = String(body.original_text ?? '').trim();
			if (!/[\p{L}\p{N}]/u.test(text)) return refusals.dictionaryEntryEmpty();
			const known = own.find((e) => !e.is_deanonymized && e.strings.some((s) => s.toLowerCase() === text.toLowerCase()));
			if (known) return refusals.alreadyInDictionary(text, known.pseudonym);
			this.remember(session.id);
			const entity = this.addEntity(session.id, typeof body.entity_type === 'string' ? body.entity_type : 'PERSONNE', text, {
				is_manual: true
			});
			return { status: 201, body: mappingsOf(entity)[0] };
		}
		if (tool === 'propagate' && method === 'POST') return { status: 204 };
		if (tool === 'search' && method === 'POST') {
			return { body: this.search(session, String(body.query ?? ''), body.view_mode === 'review' ? 'review' : 'anonymized') };
		}
		if ((tool === 'deanonymize' || tool === 'anonymize-text') && method === 'POST') {
			const live = this.liveEntities(session.id);
			let text = String(body.text ?? '');
			for (const e of live) {
				if (tool === 'deanonymize') text = text.split(e.pseudonym).join(e.strings[0]);
				else for (const original of e.strings) text = text.split(original).join(e.pseudonym);
			}
			return { body: { result: text } };
		}
		if (tool === 'deanonymize-document' && method === 'POST') {
			const file = multipartFiles(req, 'file')[0];
			const ext = file?.name.includes('.') ? file.name.split('.').pop()!.toLowerCase() : '';
			if (!file || !DEANONYMIZABLE.includes(ext)) return refusals.unsupportedFormat();
			let text = file.data.toString('utf8');
			for (const e of this.liveEntities(session.id)) text = text.split(e.pseudonym).join(e.strings[0]);
			const base = file.name.replace(/\.[^.]*$/, '');
			return {
				body: Buffer.from(text),
				headers: {
					'Content-Type': 'application/octet-stream',
					'Content-Disposition': `attachment; filename="${base}_deanonymized.${ext}"`
				}
			};
		}
		return null;
	}

	/** Case-insensitive search of every line of the session's documents, in the view mode's text. */
	private search(session: StubSession, query: string, mode: 'review' | 'anonymized') {
		const needle = query.trim().toLowerCase();
		const results = [];
		let total = 0;
		for (const doc of this.documents.filter((d) => d.session_id === session.id && d.status === 'done')) {
			const content = this.contentOf(doc);
			const text = mode === 'review' ? content.original_md : content.anonymized_md;
			const matches = [];
			if (needle) {
				for (const [i, line] of text.split('\n').entries()) {
					const lower = line.toLowerCase();
					for (let at = lower.indexOf(needle); at >= 0; at = lower.indexOf(needle, at + needle.length)) {
						matches.push({ line_number: i + 1, snippet: line, match_offset_in_snippet: at, match_length: needle.length });
					}
				}
			}
			if (matches.length === 0) continue;
			total += matches.length;
			results.push({ document_id: doc.id, filename: doc.filename, match_count: matches.length, matches });
		}
		return { results, total_matches: total };
	}

	private upload(session: StubSession, req: RecordedRequest): OverrideAnswer {
		const names = multipartFileNames(req);
		const documents: ReturnType<StubBackend['documentView']>[] = [];
		const skipped: string[] = [];
		for (const name of names) {
			if (this.documents.some((d) => d.session_id === session.id && d.filename === name)) {
				skipped.push(name);
				continue;
			}
			const doc = this.addDocument(session.id, name, this.knobs.uploadStatus, {
				statusScript: this.knobs.uploadStatusScript ? [...this.knobs.uploadStatusScript] : undefined
			});
			documents.push(this.documentView(doc));
		}
		return { body: { documents, skipped } };
	}

	private reportService(req: RecordedRequest): OverrideAnswer {
		const body = JSON.parse(req.body.toString('utf8') || '{}');
		if (req.path === '/__report/api/report/upload' && req.method === 'POST') {
			const uploadId = `up-${this.nextId++}`;
			this.report.uploads.push({ reservation: { ...body, uploadId } });
			return { body: { uploadId, uploadUrl: `https://brisel-reports.s3.fr-par.scw.cloud/__upload/${uploadId}` } };
		}
		if (req.path === '/__report/api/report' && req.method === 'POST') {
			this.report.reports.push(body);
			return { status: 201, body: { ok: true } };
		}
		return { status: 404, body: { detail: 'Not Found' } };
	}
}

interface EditBody {
	action?: string;
	new_pseudonym?: unknown;
	new_entity_type?: unknown;
	confirm_merge?: boolean;
	scope?: string | null;
}

/** One dictionary entry per text of the entity. */
function mappingsOf(e: StubEntity) {
	return e.strings.map((original_text, i) => ({
		id: i === 0 ? e.id : e.id * 1000 + i,
		entity_type: e.entity_type,
		original_text,
		pseudonym: e.pseudonym,
		is_deanonymized: e.is_deanonymized,
		is_manual: e.is_manual
	}));
}

/**
 * The content of a document from its original Markdown and the session's live entities: every
 * whole occurrence of an entity's text (longest texts first, no overlaps) is a span; the
 * anonymized Markdown puts the pseudonym in its place.
 */
export function deriveContent(source: string, entities: StubEntity[], images: StubImage[]) {
	const found: { start: number; end: number; entity: StubEntity; text: string }[] = [];
	const texts = entities
		.flatMap((entity) => entity.strings.map((text) => ({ entity, text })))
		.sort((a, b) => b.text.length - a.text.length);
	for (const { entity, text } of texts) {
		if (!text) continue;
		for (let at = source.indexOf(text); at >= 0; at = source.indexOf(text, at + text.length)) {
			const end = at + text.length;
			const free = !found.some((f) => at < f.end && f.start < end);
			if (free && isWholeWord(source, at, end)) found.push({ start: at, end, entity, text });
		}
	}
	found.sort((a, b) => a.start - b.start);
	let anonymized = '';
	let cursor = 0;
	const spans = found.map((f) => {
		anonymized += source.slice(cursor, f.start);
		const anonymized_start = anonymized.length;
		anonymized += f.entity.pseudonym;
		cursor = f.end;
		return {
			id: f.entity.id,
			entity_type: f.entity.entity_type,
			original_text: f.text,
			pseudonym: f.entity.pseudonym,
			original_start: f.start,
			original_end: f.end,
			anonymized_start,
			anonymized_end: anonymized.length
		};
	});
	anonymized += source.slice(cursor);
	const byId = new Map(entities.map((e) => [e.id, e]));
	return {
		original_md: source,
		anonymized_md: anonymized,
		spans,
		images: images.map((image) => ({
			id: image.id,
			width: image.width,
			height: image.height,
			version: image.version,
			is_page_flip: image.is_page_flip,
			pii_spans: image.regions.flatMap((region) => {
				const entity = byId.get(region.entityId);
				if (!entity) return [];
				return [
					{
						mapping_id: entity.id,
						entity_type: entity.entity_type,
						original_text: entity.strings[0],
						pseudonym: entity.pseudonym,
						rects: region.rects
					}
				];
			})
		}))
	};
}

function isWholeWord(text: string, start: number, end: number): boolean {
	const word = /[\p{L}\p{N}_]/u;
	return !word.test(text.charAt(start - 1)) && !word.test(text.charAt(end));
}

/** A picture of the image's size: grey for the original, black boxes over the regions when redacted. */
function pictureSvg(image: StubImage, mode: string): string {
	const boxes =
		mode === 'redacted'
			? image.regions
					.flatMap((r) => r.rects)
					.map((r) => `<rect x="${r.x}" y="${r.y}" width="${r.w}" height="${r.h}" fill="#000"/>`)
					.join('')
			: '';
	return (
		`<svg xmlns="http://www.w3.org/2000/svg" width="${image.width}" height="${image.height}">` +
		`<rect width="100%" height="100%" fill="#e5e7eb"/>${boxes}</svg>`
	);
}

function parseJson(body: Buffer): unknown {
	const text = body.toString('utf8');
	if (!text) return null;
	try {
		return JSON.parse(text);
	} catch {
		return null;
	}
}

function defaultExport(stub: StubBackend, format: string, documentId: string | null): OverrideAnswer {
	if (documentId === null) {
		return { body: Buffer.from('PK-stub-session-export'), headers: { 'Content-Type': 'application/zip' } };
	}
	const doc = stub.documents.find((d) => d.id === documentId);
	const base = (doc?.filename ?? 'document').replace(/\.[^.]*$/, '');
	if (format === 'md') {
		return {
			body: `# ${base}\n`,
			headers: {
				'Content-Type': 'text/markdown; charset=utf-8',
				'Content-Disposition': `attachment; filename="${base}_anonymized.md"`
			}
		};
	}
	return {
		body: Buffer.from('%PDF-1.4 stub'),
		headers: { 'Content-Type': 'application/pdf', 'Content-Disposition': `attachment; filename="${base}_anonymized.pdf"` }
	};
}

function isApiPath(path: string): boolean {
	return path === '/health' || path.startsWith('/api/') || path.startsWith('/__report') || path.startsWith('/__upload/');
}

function send(res: ServerResponse, status: number, body: unknown, headers: Record<string, string> = {}): void {
	if (status === 204 || body === undefined) {
		res.writeHead(status, headers).end();
		return;
	}
	if (Buffer.isBuffer(body)) {
		res.writeHead(status, { 'Content-Type': 'application/octet-stream', ...headers }).end(body);
	} else if (typeof body === 'string') {
		res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8', ...headers }).end(body);
	} else {
		res.writeHead(status, { 'Content-Type': 'application/json', ...headers }).end(JSON.stringify(body));
	}
}

function readBody(req: IncomingMessage): Promise<Buffer> {
	return new Promise((resolve, reject) => {
		const chunks: Buffer[] = [];
		req.on('data', (c: Buffer) => chunks.push(c));
		req.on('end', () => resolve(Buffer.concat(chunks)));
		req.on('error', reject);
	});
}

/** The file names of a multipart body's "files" parts, in order. */
function multipartFileNames(req: RecordedRequest): string[] {
	return multipartFiles(req, 'files').map((f) => f.name);
}

/** The files of a multipart body's parts named `field`, in order. */
function multipartFiles(req: RecordedRequest, field: string): { name: string; data: Buffer }[] {
	const type = String(req.headers['content-type'] ?? '');
	const boundary = type.match(/boundary=(?:"([^"]+)"|([^;]+))/);
	if (!boundary) return [];
	const text = req.body.toString('latin1');
	const files: { name: string; data: Buffer }[] = [];
	for (const part of text.split(`--${boundary[1] ?? boundary[2]}`)) {
		const split = part.indexOf('\r\n\r\n');
		const header = part.slice(0, split);
		if (!header.includes(`name="${field}"`)) continue;
		const filename = header.match(/filename="([^"]*)"/);
		if (!filename) continue;
		// Browsers send the name as UTF-8 bytes; the body was read as latin1.
		const data = Buffer.from(part.slice(split + 4).replace(/\r\n$/, ''), 'latin1');
		files.push({ name: Buffer.from(filename[1], 'latin1').toString('utf8'), data });
	}
	return files;
}

function sleep(ms: number): Promise<void> {
	return new Promise((resolve) => setTimeout(resolve, ms));
}
