/**
 * Names of the files the backend hands out (exports, deanonymized documents) and the save
 * dialog's file types for them.
 */

import type { DialogFilter } from '$lib/shell/bridge';

export type ExportFormat = 'md' | 'original';

function lastComponent(name: string): string | null {
	const base = name.slice(Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
	return base === '' ? null : base;
}

/**
 * The file name in a Content-Disposition header, or null. The RFC 6266 form
 * `filename*=UTF-8''…` wins when it decodes; then `filename="…"`, then a bare `filename=…`.
 * Only the last path component is kept.
 */
export function filenameFromContentDisposition(header: string | null | undefined): string | null {
	if (header == null) return null;

	const extended = /(?:^|;)\s*filename\*\s*=\s*UTF-8''([^;]*)/i.exec(header);
	if (extended) {
		try {
			return lastComponent(decodeURIComponent(extended[1].trim()));
		} catch {
			// badly encoded: fall back to the plain parameter
		}
	}

	const quoted = /(?:^|;)\s*filename\s*=\s*"([^"]*)"/i.exec(header);
	if (quoted) return lastComponent(quoted[1]);

	const bare = /(?:^|;)\s*filename\s*=\s*([^;]*)/i.exec(header);
	if (bare) return lastComponent(bare[1].trim());

	return null;
}

const EXTENSION_BY_MEDIA_TYPE: Record<string, string> = {
	'text/markdown': 'md',
	'text/html': 'html',
	'application/pdf': 'pdf',
	'application/zip': 'zip',
	'application/vnd.openxmlformats-officedocument.wordprocessingml.document': 'docx',
	'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet': 'xlsx',
	'application/vnd.openxmlformats-officedocument.presentationml.presentation': 'pptx'
};

/** "document_anonymized.{ext}", the extension guessed from the answer's Content-Type. */
export function fallbackExportName(contentType: string | null | undefined, format: ExportFormat): string {
	const mediaType = (contentType ?? '').split(';')[0].trim().toLowerCase();
	const extension = EXTENSION_BY_MEDIA_TYPE[mediaType] ?? (format === 'md' ? 'md' : 'bin');
	return `document_anonymized.${extension}`;
}

/** The lower-cased text after the last dot; null without a dot or when the name starts with it. */
export function fileExtension(name: string): string | null {
	const dot = name.lastIndexOf('.');
	return dot <= 0 ? null : name.slice(dot + 1).toLowerCase();
}

export function sameExtension(a: string, b: string): boolean {
	return fileExtension(a) === fileExtension(b);
}

/** The save dialog's file-type list for `name`: one entry for its extension, or none. */
export function saveDialogFilters(name: string): DialogFilter[] {
	const extension = fileExtension(name);
	if (!extension) return [];
	const label = extension === 'zip' ? 'ZIP Archive' : `${extension.toUpperCase()} file`;
	return [{ name: label, extensions: [extension] }];
}
