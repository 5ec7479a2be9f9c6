import { api, type SessionId } from '$lib/api';
import { reportServiceConfig } from './config';
import { sendReport, type ReportInput } from './sendReport';

export { reportErrorKey, type ReportErrorKey } from './errorText';
export { ReportTooLargeError, type ReportInput } from './sendReport';

/** Sends a report to the configured report service, with the backend's archive. */
export function submitReport(input: ReportInput): Promise<number> {
	return sendReport(input, {
		reportUrl: reportServiceConfig.url,
		attachmentOrigin: reportServiceConfig.attachmentOrigin,
		fetchArchive: (sessionId: SessionId) => api.fetchReportArchive(sessionId),
		fetch: (input, init) => globalThis.fetch(input, init)
	});
}
