import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Document, ExportAnswer, ExportProgress } from '$lib/api';
import type { SaveDialogOptions } from '$lib/shell/bridge';
import {
	exportTarget,
	runExport,
	wholeSessionLocked,
	type ExportDeps,
	type ExportHooks,
	type ExportJob,
	type ExportShell
} from './export';

const PDF = 'application/pdf';
const DOCX = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';

function doc(status: string): Document {
	return { id: 'd1', session_id: 1, filename: 'a.docx', status, error_message: null };
}

describe('export target', () => {
	it.each([
		[true, null, { kind: 'session' }, true],
		[true, doc('processing'), { kind: 'session' }, true],
		[true, doc('done'), { kind: 'session' }, false],
		[false, null, { kind: 'blocked', reason: 'topbar.exportNoCurrentDocument' }, false],
		[false, doc('error'), { kind: 'blocked', reason: 'topbar.exportCurrentFailed' }, false],
		[false, doc('queued'), { kind: 'blocked', reason: 'topbar.exportCurrentNotReady' }, false],
		[false, doc('processing'), { kind: 'blocked', reason: 'topbar.exportCurrentNotReady' }, false],
		[false, doc('done'), { kind: 'document', documentId: 'd1' }, false]
	])('box %s with %o → %o (box locked: %s)', (whole, selected, target, locked) => {
		expect(exportTarget(whole, selected)).toEqual(target);
		expect(wholeSessionLocked(whole, selected)).toBe(locked);
	});
});

interface Setup {
	exportName?: string | Error;
	answer?: Partial<ExportAnswer> | Error;
	/** The save dialog's answers in turn; an Error is thrown. Omit for no shell. */
	savePaths?: (string | null | Error)[];
	progress?: ExportProgress[];
}

/** An export run against fakes, recording every side effect in `log`. */
function setup({ exportName = 'x', answer = {}, savePaths, progress = [] }: Setup) {
	const log: string[] = [];
	let progressCalls = 0;
	let resolveFetch: () => void = () => {};
	const fetchGate = new Promise<void>((resolve) => (resolveFetch = resolve));
	const api: ExportDeps['api'] = {
		getExportName: vi.fn(async () => {
			log.push('export-name');
			if (exportName instanceof Error) throw exportName;
			return { filename: exportName };
		}),
		getExportProgress: vi.fn(async () => {
			const p = progress[Math.min(progressCalls, progress.length - 1)] ?? { status: 'idle' };
			progressCalls++;
			return p;
		}),
		fetchExport: vi.fn(async () => {
			log.push('fetch');
			await fetchGate;
			if (answer instanceof Error) throw answer;
			return {
				blob: new Blob(['bytes']),
				contentDisposition: null,
				contentType: null,
				...answer
			};
		})
	};
	let shell: ExportShell | null = null;
	if (savePaths) {
		const answers = [...savePaths];
		shell = {
			save: vi.fn(async (options: SaveDialogOptions) => {
				log.push(`save ${options.defaultPath} [${options.filters?.map((f) => f.name).join()}]`);
				const next = answers.shift() ?? null;
				if (next instanceof Error) throw next;
				return next;
			}),
			writeFile: vi.fn(async (path: string, data: Uint8Array) => {
				log.push(`write ${path} (${data.byteLength} bytes)`);
			})
		};
	}
	const hooks: ExportHooks = {
		started: () => log.push('started'),
		progress: (done, total) => log.push(`progress ${done}/${total}`),
		finished: () => log.push('finished'),
		failed: () => log.push('failed')
	};
	const deps: ExportDeps = { api, shell, download: (_blob, name) => log.push(`download ${name}`) };
	return { log, api, deps, hooks, releaseFetch: resolveFetch };
}

const session = { id: 7, name: 'Dossier' };
const single = (format: 'md' | 'original' = 'original'): ExportJob => ({ session, format, documentId: 'd1' });

let warn: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
	vi.useFakeTimers();
	warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
	error = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('export in the browser', () => {
	it.each([
		['Dossier', 'download Dossier_anonymized.zip'],
		['', 'download export_anonymized.zip']
	])('downloads a whole session named %o under its zip name', async (name, download) => {
		const s = setup({ answer: { contentType: 'application/zip', contentDisposition: 'attachment; filename="other.zip"' } });
		s.releaseFetch();
		expect(await runExport({ session: { id: 1, name }, format: 'md' }, s.deps, s.hooks)).toBe('downloaded');
		expect(s.log).toEqual(['started', 'fetch', download, 'finished']);
	});

	it.each([
		['the Content-Disposition name', { contentDisposition: "attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf", contentType: PDF }, 'download résumé.pdf'],
		['a name from the content type', { contentType: `${PDF}; charset=binary` }, 'download document_anonymized.pdf'],
		['md for an unknown type', { contentType: 'application/octet-stream' }, 'download document_anonymized.md']
	])('names a single document after %s, without asking the backend first', async (_case, answer, download) => {
		const s = setup({ answer });
		s.releaseFetch();
		await runExport(single('md'), s.deps, s.hooks);
		expect(s.log).toEqual(['started', 'fetch', download, 'finished']);
	});

	it('shows progress every 750 ms while the export is built, and stops polling at the end', async () => {
		const s = setup({
			progress: [{ status: 'running' }, { status: 'running', total: 0 }, { status: 'running', total: 4 }, { status: 'running', done: 3, total: 4 }]
		});
		const run = runExport({ session, format: 'md' }, s.deps, s.hooks);
		await vi.advanceTimersByTimeAsync(4 * 750);
		s.releaseFetch();
		await run;
		const calls = vi.mocked(s.api.getExportProgress).mock.calls.length;
		await vi.advanceTimersByTimeAsync(10 * 750);
		expect(vi.mocked(s.api.getExportProgress).mock.calls.length).toBe(calls);
		expect(s.log.filter((l) => l.startsWith('progress'))).toEqual(['progress 0/4', 'progress 3/4']);
	});

	it('reports a failed build on the console and raises the failure', async () => {
		const s = setup({ answer: new Error('export failed with HTTP 500') });
		s.releaseFetch();
		expect(await runExport({ session, format: 'md' }, s.deps, s.hooks)).toBe('failed');
		expect(s.log).toEqual(['started', 'fetch', 'failed', 'finished']);
		expect(error).toHaveBeenCalledWith('Export failed:', expect.objectContaining({ message: 'export failed with HTTP 500' }));
	});
});

describe('export in the shell', () => {
	it('asks for a second location when the built file has another extension than announced', async () => {
		const s = setup({
			exportName: 'contract_anonymized.docx',
			answer: { contentDisposition: 'attachment; filename="contract_anonymized.pdf"', contentType: PDF },
			savePaths: ['/out/contract_anonymized.docx', '/out/contract_anonymized.pdf']
		});
		s.releaseFetch();
		expect(await runExport(single(), s.deps, s.hooks)).toBe('saved');
		expect(s.log).toEqual([
			'export-name',
			'save contract_anonymized.docx [DOCX file]',
			'started',
			'fetch',
			'save contract_anonymized.pdf [PDF file]',
			'write /out/contract_anonymized.pdf (5 bytes)',
			'finished'
		]);
	});

	it('writes to the first location when the extension matches', async () => {
		const s = setup({
			exportName: 'a.docx',
			answer: { contentDisposition: 'attachment; filename="a (1).DOCX"', contentType: DOCX },
			savePaths: ['/out/mine.docx']
		});
		s.releaseFetch();
		await runExport(single(), s.deps, s.hooks);
		expect(s.log.filter((l) => l.startsWith('save') || l.startsWith('write'))).toEqual([
			'save a.docx [DOCX file]',
			'write /out/mine.docx (5 bytes)'
		]);
	});

	it('asks after the build when the backend cannot name the file up front', async () => {
		const failure = new Error('API 404: nope');
		const s = setup({ exportName: failure, answer: { contentType: DOCX }, savePaths: ['/out/x.docx'] });
		s.releaseFetch();
		expect(await runExport(single(), s.deps, s.hooks)).toBe('saved');
		expect(warn).toHaveBeenCalledWith('Export name unavailable, asking after the build:', failure);
		expect(s.log).toEqual([
			'export-name',
			'started',
			'fetch',
			'save document_anonymized.docx [DOCX file]',
			'write /out/x.docx (5 bytes)',
			'finished'
		]);
	});

	it('saves a whole session under its zip name without asking the backend', async () => {
		const s = setup({ savePaths: ['/out/s.zip'], answer: { contentType: 'application/zip' } });
		s.releaseFetch();
		await runExport({ session, format: 'original' }, s.deps, s.hooks);
		expect(s.log[0]).toBe('save Dossier_anonymized.zip [ZIP Archive]');
		expect(s.api.getExportName).not.toHaveBeenCalled();
	});

	it.each([
		['the first dialog', [null], ['export-name', 'save a.docx [DOCX file]']],
		['the second dialog', ['/out/a.docx', null], ['export-name', 'save a.docx [DOCX file]', 'started', 'fetch', 'save a.pdf [PDF file]', 'finished']]
	])('stops silently when %s is cancelled', async (_case, savePaths, log) => {
		const s = setup({ exportName: 'a.docx', answer: { contentDisposition: 'attachment; filename=a.pdf' }, savePaths });
		s.releaseFetch();
		expect(await runExport(single(), s.deps, s.hooks)).toBe('cancelled');
		expect(s.log).toEqual(log);
	});

	it('raises the failure, without starting, when the save dialog cannot be shown', async () => {
		const broken = new Error('dialog unavailable');
		const s = setup({ exportName: 'a.docx', savePaths: [broken] });
		expect(await runExport(single(), s.deps, s.hooks)).toBe('failed');
		expect(s.log).toEqual(['export-name', 'save a.docx [DOCX file]', 'failed']);
		expect(error).toHaveBeenCalledWith(broken);
		expect(s.api.fetchExport).not.toHaveBeenCalled();
	});
});
