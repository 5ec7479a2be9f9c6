/**
 * What the setup screen collects, the rules that enable its buttons, and the request bodies and
 * review lines made from it. Plain functions of the form, so that the screen only binds fields.
 */

import type {
	BucketSettings,
	FolderSettings,
	SetupCompletion,
	SmtpSettings,
	SmtpTest,
	TlsMode,
	TlsSettings
} from '$lib/api';
import { urlProblem } from './urlCheck';

export type BackupMode = 'cloud' | 'local';

export interface SetupForm {
	url: string;
	tlsMode: TlsMode;
	certPath: string;
	keyPath: string;
	adminEmail: string;
	smtpHost: string;
	/** Null (or undefined, from an emptied number field) means none. */
	smtpPort: number | null | undefined;
	smtpUser: string;
	smtpPassword: string;
	smtpSender: string;
	smtpStartTls: boolean;
	backupMode: BackupMode;
	bucket: string;
	endpoint: string;
	region: string;
	accessKeyId: string;
	secretAccessKey: string;
	pathPrefix: string;
	directory: string;
	/** Set by "configure later". */
	backupSkipped: boolean;
}

export const DEFAULT_SMTP_PORT = 587;
export const DEFAULT_PATH_PREFIX = 'brisel';

export function newSetupForm(): SetupForm {
	return {
		url: '',
		tlsMode: 'files',
		certPath: '',
		keyPath: '',
		adminEmail: '',
		smtpHost: '',
		smtpPort: DEFAULT_SMTP_PORT,
		smtpUser: '',
		smtpPassword: '',
		smtpSender: '',
		smtpStartTls: true,
		backupMode: 'cloud',
		bucket: '',
		endpoint: '',
		region: '',
		accessKeyId: '',
		secretAccessKey: '',
		pathPrefix: DEFAULT_PATH_PREFIX,
		directory: '',
		backupSkipped: false
	};
}

// ---- Validity ---------------------------------------------------------------------------------

export const urlValid = (f: SetupForm) => urlProblem(f.url, f.tlsMode) === null;

export const certificateFilesValid = (f: SetupForm) =>
	f.tlsMode !== 'files' || (f.certPath.trim() !== '' && f.keyPath.trim() !== '');

/** Exactly one of the two certificate paths is filled in. */
export const certificatePathMissing = (f: SetupForm) => (f.certPath.trim() === '') !== (f.keyPath.trim() === '');

export const emailValid = (f: SetupForm) => f.adminEmail.trim().includes('@');

export const smtpValid = (f: SetupForm) =>
	f.smtpHost.trim() !== '' &&
	f.smtpSender.trim().length >= 3 &&
	typeof f.smtpPort === 'number' &&
	f.smtpPort >= 1 &&
	f.smtpPort <= 65535;

export const bucketValid = (f: SetupForm) =>
	f.bucket.trim().length >= 3 && f.accessKeyId.trim() !== '' && f.secretAccessKey !== '';

export const folderValid = (f: SetupForm) => f.directory.trim() !== '';

export const backupValid = (f: SetupForm) => (f.backupMode === 'cloud' ? bucketValid(f) : folderValid(f));

/** Backups go into the completion: they were not put off and are valid. */
export const backupIncluded = (f: SetupForm) => !f.backupSkipped && backupValid(f);

// ---- Request bodies ---------------------------------------------------------------------------

export function smtpSettings(f: SetupForm): SmtpSettings {
	return {
		host: f.smtpHost.trim(),
		port: typeof f.smtpPort === 'number' ? f.smtpPort : DEFAULT_SMTP_PORT,
		user: f.smtpUser.trim(),
		password: f.smtpPassword,
		sender: f.smtpSender.trim(),
		tls: f.smtpStartTls
	};
}

export const smtpTestBody = (f: SetupForm): SmtpTest => ({ ...smtpSettings(f), send_to: f.adminEmail.trim() });

export function bucketSettings(f: SetupForm): BucketSettings {
	return {
		bucket: f.bucket.trim(),
		endpoint: f.endpoint.trim(),
		region: f.region.trim(),
		access_key_id: f.accessKeyId.trim(),
		secret_access_key: f.secretAccessKey,
		path: f.pathPrefix.trim() || DEFAULT_PATH_PREFIX
	};
}

export const folderSettings = (f: SetupForm): FolderSettings => ({ directory: f.directory.trim() });

export function tlsSettings(f: SetupForm): TlsSettings {
	const files = f.tlsMode === 'files';
	return { mode: f.tlsMode, cert_path: files ? f.certPath.trim() : '', key_path: files ? f.keyPath.trim() : '' };
}

export function completionBody(f: SetupForm): SetupCompletion {
	let backup: SetupCompletion['backup'] = null;
	if (backupIncluded(f)) backup = f.backupMode === 'local' ? folderSettings(f) : bucketSettings(f);
	return {
		frontend_url: f.url.trim(),
		admin_email: f.adminEmail.trim(),
		smtp: smtpSettings(f),
		backup,
		tls: tlsSettings(f)
	};
}

// ---- Review -----------------------------------------------------------------------------------

/** "{host}:{port} — {sender}". */
export function smtpSummary(f: SetupForm): string {
	const { host, port, sender } = smtpSettings(f);
	return `${host}:${port} — ${sender}`;
}

/** The backup line of the review, or null for "not configured". */
export function backupSummary(f: SetupForm): string | null {
	if (!backupIncluded(f)) return null;
	if (f.backupMode === 'local') return folderSettings(f).directory;
	const { bucket, path } = bucketSettings(f);
	return `${bucket}/${path}`;
}
