/**
 * The JSON records the page reads from the backend and the bodies it sends. Member names are the
 * backend's; only the members listed are used.
 */

/** A session's identifier; compared with a Document's `session_id` for equality. */
export type SessionId = string | number;

export interface Session {
	id: SessionId;
	name: string;
	document_count: number;
}

/** "queued" and "processing" are unsettled; only "done" opens in the viewer. */
export type DocumentState = 'queued' | 'processing' | 'done' | 'error' | (string & {});

export interface DocumentStatus {
	status: DocumentState;
	/** "Cancelled" when the document or its session was deleted during processing. */
	error_message: string | null;
}

export interface Document extends DocumentStatus {
	id: string;
	session_id: SessionId;
	filename: string;
}

export interface UploadResult {
	documents: Document[];
	/** Names refused because the session already holds a document of that name. */
	skipped: string[];
}

export interface Span {
	id: number;
	entity_type: string;
	original_text: string;
	pseudonym: string;
	original_start: number;
	original_end: number;
	anonymized_start: number;
	anonymized_end: number;
}

export interface Rect {
	x: number;
	y: number;
	w: number;
	h: number;
}

export interface ImageSpan {
	/** Same number space as a Span's `id`. */
	mapping_id: number;
	entity_type: string;
	original_text: string;
	pseudonym: string;
	rects: Rect[];
}

export interface DocumentImage {
	id: string;
	width: number;
	height: number;
	version: string | number;
	/** A whole page shown as a picture. */
	is_page_flip: boolean;
	pii_spans: ImageSpan[];
}

export interface DocumentContent {
	original_md: string;
	anonymized_md: string;
	spans: Span[];
	images?: DocumentImage[];
}

export interface Mapping {
	id: number;
	entity_type: string;
	original_text: string;
	pseudonym: string;
	is_deanonymized: boolean;
	is_manual: boolean;
}

export interface SearchMatch {
	line_number: number;
	snippet: string;
	match_offset_in_snippet: number;
	match_length: number;
}

export interface SearchResult {
	document_id: string;
	filename: string;
	match_count: number;
	matches: SearchMatch[];
}

export interface SearchAnswer {
	results: SearchResult[];
	total_matches: number;
}

export interface ExportProgress {
	/** "running" while an export is being built. */
	status: string;
	done?: number;
	total?: number;
}

export interface Health {
	analyzer_ready: boolean;
}

export interface SetupTestResult {
	ok: boolean;
	error?: string;
}

export interface User {
	email: string;
	[member: string]: unknown;
}

export interface Passkey {
	id: string | number;
	label: string | null;
	/** ISO 8601 date-times; the first ten characters are the date. */
	created_at: string | null;
	last_used_at: string | null;
}

/** The answer of a passkey ceremony's begin call: WebAuthn options in their JSON form. */
export interface PasskeyCeremonyStart {
	options: Record<string, unknown>;
	challenge_id: string;
}

export type ViewMode = 'review' | 'anonymized';

export type EditAction = 'change_pseudonym' | 'change_type' | 'deanonymize';

export type DeanonymizeScope = 'string' | 'entity';

/** A change to an entity, from the viewer's popup or the dictionary. */
export interface EntityEdit {
	action: EditAction;
	/** Sent with "change_pseudonym" only. */
	newPseudonym?: string;
	/** Sent with "change_type" only. */
	newEntityType?: string;
	/** True once the user agreed to merge with the entity that already has the pseudonym. */
	confirmMerge?: boolean;
	/** The user's answer when the backend asked what to deanonymize. */
	scope?: DeanonymizeScope | null;
}

export interface EditedEntity {
	pseudonym: string;
	entity_type: string;
}

export interface AnonymizedSelection {
	original_text: string;
	pseudonym: string;
	entity_type: string;
}

export interface Propagation {
	original_text: string;
	pseudonym: string;
	entity_type: string;
}

export interface SmtpSettings {
	host: string;
	port: number;
	user: string;
	password: string;
	sender: string;
	/** STARTTLS */
	tls: boolean;
}

export interface SmtpTest extends SmtpSettings {
	send_to: string;
}

export interface BucketSettings {
	bucket: string;
	endpoint: string;
	region: string;
	access_key_id: string;
	secret_access_key: string;
	path: string;
}

export interface FolderSettings {
	directory: string;
}

export type TlsMode = 'files' | 'internal' | 'acme' | 'none';

export interface TlsSettings {
	mode: TlsMode;
	cert_path: string;
	key_path: string;
}

export interface SetupCompletion {
	frontend_url: string;
	admin_email: string;
	smtp: SmtpSettings;
	backup: BucketSettings | FolderSettings | null;
	tls: TlsSettings;
}

export interface SetupStatus {
	configured: boolean;
	/** This visitor may use the workspace without signing in: this machine, before setup. */
	local_access?: boolean;
	/** False when no Litestream comes with this installation: backups would not run. */
	backups_available?: boolean;
}

export interface SetupCompleted {
	sign_in_link: string;
}

/** A file the backend produced, with the name it should be saved under. */
export interface ReturnedFile {
	blob: Blob;
	filename: string;
}

export interface ExportAnswer {
	blob: Blob;
	contentDisposition: string | null;
	contentType: string | null;
}
