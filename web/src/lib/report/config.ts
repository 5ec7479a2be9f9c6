/**
 * Where issue reports go: the maker's report service (its URL ends in "/api/report") and the
 * origin under which it hands out attachment upload URLs. Both are fixed at build time from
 * config/brisel.json (`report.url`, `report.attachmentOrigin`), or from VITE_BRISEL_REPORT_URL
 * and VITE_BRISEL_REPORT_ATTACHMENT_ORIGIN when those are set; see vite.config.ts.
 */

declare const __BRISEL_REPORT_URL__: string;
declare const __BRISEL_REPORT_ATTACHMENT_ORIGIN__: string;

export interface ReportServiceConfig {
	/** Base URL of the report service, without a trailing slash. */
	url: string;
	/** The only origin an attachment may be uploaded to. */
	attachmentOrigin: string;
}

export const reportServiceConfig: ReportServiceConfig = {
	url: __BRISEL_REPORT_URL__.replace(/\/+$/, ''),
	attachmentOrigin: __BRISEL_REPORT_ATTACHMENT_ORIGIN__
};
