import { describe, expect, test } from 'vitest';
import { serverMessage } from './errors';
import {
	fallbackExportName,
	fileExtension,
	filenameFromContentDisposition,
	sameExtension,
	saveDialogFilters
} from './files';

describe('filenameFromContentDisposition', () => {
	test.each([
		['no header', null, null],
		['quoted', 'attachment; filename="report.pdf"', 'report.pdf'],
		['bare', 'attachment; filename=report.pdf', 'report.pdf'],
		['bare, cut at the next parameter and trimmed', 'attachment; filename= a b.md ; size=3', 'a b.md'],
		['spaces around "=" and any case', 'attachment; FileName = "Spaced.docx"', 'Spaced.docx'],
		[
			'UTF-8 form wins over the quoted one',
			`attachment; filename="resume.pdf"; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf`,
			'résumé.pdf'
		],
		['UTF-8 form alone, lower-case charset', `attachment; filename*=utf-8''caf%C3%A9%20cr%C3%A8me.md`, 'café crème.md'],
		[
			'undecodable UTF-8 form falls back',
			`attachment; filename*=UTF-8''bad%E0%A4%A; filename="fallback.pdf"`,
			'fallback.pdf'
		],
		['other charsets are not read', `attachment; filename*=ISO-8859-1''x.pdf; filename=y.pdf`, 'y.pdf'],
		['directories dropped (slash)', 'attachment; filename="../../exports/doc.docx"', 'doc.docx'],
		['directories dropped (backslash)', 'attachment; filename="C:\\Users\\me\\doc.docx"', 'doc.docx'],
		['directories dropped (encoded)', `attachment; filename*=UTF-8''dir%2Fname.md`, 'name.md'],
		['empty name', 'attachment; filename=""', null],
		['name that is only a directory', 'attachment; filename="exports/"', null],
		['no filename parameter', 'attachment', null],
		['a parameter that merely ends in "filename"', 'attachment; myfilename="x.pdf"', null]
	])('%s', (_case, header, expected) => {
		expect(filenameFromContentDisposition(header)).toBe(expected);
	});
});

describe('fallbackExportName', () => {
	test.each([
		['text/markdown', 'md', 'document_anonymized.md'],
		['application/pdf; charset=binary', 'original', 'document_anonymized.pdf'],
		[' Application/ZIP ', 'md', 'document_anonymized.zip'],
		['text/html', 'original', 'document_anonymized.html'],
		['application/vnd.openxmlformats-officedocument.wordprocessingml.document', 'original', 'document_anonymized.docx'],
		['application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'original', 'document_anonymized.xlsx'],
		['application/vnd.openxmlformats-officedocument.presentationml.presentation', 'original', 'document_anonymized.pptx'],
		['application/octet-stream', 'original', 'document_anonymized.bin'],
		['application/octet-stream', 'md', 'document_anonymized.md'],
		[null, 'original', 'document_anonymized.bin']
	] as const)('%s as %s gives %s', (contentType, format, expected) => {
		expect(fallbackExportName(contentType, format)).toBe(expected);
	});
});

describe('file extensions', () => {
	test.each([
		['Report.PDF', 'pdf'],
		['archive.tar.gz', 'gz'],
		['README', null],
		['.hidden', null],
		['trailing.', '']
	])('extension of %s is %s', (name, expected) => {
		expect(fileExtension(name)).toBe(expected);
	});

	test.each([
		['a.DOCX', 'b.docx', true],
		['a.docx', 'a.pdf', false],
		['README', '.profile', true],
		['README', 'a.', false]
	])('%s and %s have the same extension: %s', (a, b, expected) => {
		expect(sameExtension(a, b)).toBe(expected);
	});
});

describe('saveDialogFilters', () => {
	test.each([
		['Session_anonymized.zip', [{ name: 'ZIP Archive', extensions: ['zip'] }]],
		['contract.Docx', [{ name: 'DOCX file', extensions: ['docx'] }]],
		['notes.md', [{ name: 'MD file', extensions: ['md'] }]],
		['Makefile', []],
		['.env', []],
		['draft.', []]
	])('%s', (name, expected) => {
		expect(saveDialogFilters(name)).toEqual(expected);
	});
});

describe('serverMessage', () => {
	test.each([
		['string detail', 'API 400: {"detail":"Certificate file not found"}', 'Certificate file not found'],
		['JSON without detail', 'API 500: {"error":"boom"}', '{"error":"boom"}'],
		['object detail is not a message', 'API 400: {"detail":{"code":"x"}}', '{"detail":{"code":"x"}}'],
		['body that is not JSON, over several lines', 'API 502: Bad gateway\nupstream down', 'Bad gateway\nupstream down'],
		['a network error', 'Network error: Failed to fetch', null],
		['status that is not a number', 'API abc: {"detail":"x"}', null]
	])('%s', (_case, message, expected) => {
		expect(serverMessage(message)).toBe(expected);
	});
});
