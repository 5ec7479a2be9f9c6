import { describe, expect, it } from 'vitest';
import { skippedNamesText, typeBadge } from './documentLabels';

describe('type badge', () => {
	it.each([
		['Report.PDF', 'PDF'],
		['a.docx', 'DOC'],
		['a.doc', 'DOC'],
		['deck.pptx', 'PPT'],
		['sheet.xlsx', 'XLS'],
		['page.htm', 'HTML'],
		['page.html', 'HTML'],
		['notes.txt', 'FILE'],
		['pdf', 'FILE'],
		['old.ppt', 'FILE']
	])('%s → %s', (name, badge) => {
		expect(typeBadge(name)).toBe(badge);
	});
});

describe('skipped names', () => {
	it('cuts names longer than 50 characters and joins them', () => {
		const fifty = 'x'.repeat(46) + '.pdf';
		const long = 'y'.repeat(60) + '.pdf';
		expect(skippedNamesText([fifty, long])).toBe(`${fifty}, ${'y'.repeat(50)}…`);
	});
});
