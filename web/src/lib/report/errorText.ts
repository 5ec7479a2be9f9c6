/** The one text the report dialog shows for a failed sending. */

import { ApiError } from '$lib/api';
import { ReportTooLargeError } from './sendReport';

export type ReportErrorKey = 'report.tooLarge' | 'report.missingOriginals' | 'report.error';

export function reportErrorKey(error: unknown): ReportErrorKey {
	if (error instanceof ReportTooLargeError) return 'report.tooLarge';
	// The only backend call of a report is the archive; 409 means originals are gone from disk.
	if (error instanceof ApiError && error.status === 409) return 'report.missingOriginals';
	return 'report.error';
}
