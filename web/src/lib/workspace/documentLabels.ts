/** Small texts the documents panel derives from file names. */

const BADGES: [string[], string][] = [
	[['.pdf'], 'PDF'],
	[['.docx', '.doc'], 'DOC'],
	[['.pptx'], 'PPT'],
	[['.xlsx'], 'XLS'],
	[['.html', '.htm'], 'HTML']
];

/** The type badge of a document row, from its file name's ending. */
export function typeBadge(filename: string): string {
	const name = filename.toLowerCase();
	for (const [endings, badge] of BADGES) if (endings.some((ending) => name.endsWith(ending))) return badge;
	return 'FILE';
}

export const SKIPPED_NAME_MAX = 50;

/** The skipped names for the duplicate message: each cut to 50 characters plus "…", joined. */
export function skippedNamesText(names: string[]): string {
	return names
		.map((name) => (name.length > SKIPPED_NAME_MAX ? `${name.slice(0, SKIPPED_NAME_MAX)}…` : name))
		.join(', ');
}
