/**
 * A stand-in for the local backend and the report service, for browser tests.
 *
 * One real HTTP server on a free loopback port. It serves the built page (with the same path
 * fallbacks as the program: "x" → "x.html" → "x/index.html" → "index.html") and answers the API
 * from state kept in memory, which a test reads and changes directly. Knobs change what it
 * answers: failing health checks, the analyzer's readiness, and per-request overrides (a status,
 * a body, a delay, a dropped connection) matched by method and path.
 *
 * The page calls the backend at its fixed desktop address; `fixtures.ts` forwards those requests
 * (and the report service's) here. Report-service requests arrive under "/__report" and upload
 * URLs under "/__upload".
 */

import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import type { AddressInfo } from 'node:net';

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
	mappings = new Map<string, unknown[]>();
	knobs: Knobs = { healthFailures: 0, analyzerReady: true, uploadStatus: 'done' };
	overrides: Override[] = [];
	requests: RecordedRequest[] = [];
	report: ReportRecord = { uploads: [], reports: [] };
	/** The export answer: body and headers by format; default a small Markdown file. */
	exportAnswer: (format: string, documentId: string | null) => OverrideAnswer = (format, documentId) =>
		defaultExport(this, format, documentId);
	exportProgress: { status: string; done?: number; total?: number } = { status: 'idle' };

	private nextId = 1;
	private server: Server | null = null;
	url = '';

	constructor(private readonly pageDir: string | null) {}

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
		this.knobs = { healthFailures: 0, analyzerReady: true, uploadStatus: 'done' };
		this.overrides = [];
		this.requests = [];
		this.report = { uploads: [], reports: [] };
		this.exportAnswer = (format, documentId) => defaultExport(this, format, documentId);
		this.exportProgress = { status: 'idle' };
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
		const isApi = isApiPath(url.pathname);
		if (!isApi) return this.servePage(url.pathname, res);
		// A fresh connection for every call: the browser silently resends a request whose reused
		// connection closed without an answer, which would hide the dropped connections below.
		res.shouldKeepAlive = false;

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
		if ((m = path.match(/^\/api\/sessions\/([^/]+)\/mappings$/)) && method === 'GET') {
			return { body: this.mappings.get(m[1]) ?? [] };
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
		if ((m = path.match(/^\/api\/documents\/([^/]+)\/content$/)) && method === 'GET') {
			const doc = this.documents.find((d) => d.id === m![1]);
			if (!doc) return { status: 404, body: { detail: 'Document not found' } };
			return {
				body: doc.content ?? {
					original_md: `# ${doc.filename}\n\nJean Dupont lives in Lyon.`,
					anonymized_md: `# ${doc.filename}\n\nPERSONNE_1 lives in LIEU_1.`,
					spans: [],
					images: []
				}
			};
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
	const type = String(req.headers['content-type'] ?? '');
	const boundary = type.match(/boundary=(?:"([^"]+)"|([^;]+))/);
	if (!boundary) return [];
	const text = req.body.toString('latin1');
	const names: string[] = [];
	for (const part of text.split(`--${boundary[1] ?? boundary[2]}`)) {
		const header = part.slice(0, part.indexOf('\r\n\r\n'));
		if (!/name="files"/.test(header)) continue;
		const filename = header.match(/filename="([^"]*)"/);
		// Browsers send the name as UTF-8 bytes; the body was read as latin1.
		if (filename) names.push(Buffer.from(filename[1], 'latin1').toString('utf8'));
	}
	return names;
}

function sleep(ms: number): Promise<void> {
	return new Promise((resolve) => setTimeout(resolve, ms));
}
