import { describe, expect, test } from 'vitest';
import {
	backupSummary,
	backupValid,
	bucketValid,
	certificateFilesValid,
	certificatePathMissing,
	completionBody,
	emailValid,
	folderValid,
	newSetupForm,
	smtpSummary,
	smtpTestBody,
	smtpValid,
	type SetupForm
} from './form';

const form = (changes: Partial<SetupForm> = {}): SetupForm => ({ ...newSetupForm(), ...changes });

const smtpOk: Partial<SetupForm> = { smtpHost: 'smtp.example.com', smtpSender: 'a@b' };
const bucketOk: Partial<SetupForm> = { bucket: 'abc', accessKeyId: 'AK', secretAccessKey: 's' };

describe('validity rules', () => {
	test.each<[string, (f: SetupForm) => boolean, Partial<SetupForm>, boolean]>([
		['certificate files: mode "files" with both paths', certificateFilesValid, { certPath: '/c', keyPath: '/k' }, true],
		['certificate files: mode "files" with the key missing', certificateFilesValid, { certPath: '/c' }, false],
		['certificate files: paths of spaces only', certificateFilesValid, { certPath: ' ', keyPath: ' ' }, false],
		['certificate files: another mode needs none', certificateFilesValid, { tlsMode: 'acme' }, true],
		['one path missing: only the certificate', certificatePathMissing, { certPath: '/c' }, true],
		['one path missing: both empty', certificatePathMissing, {}, false],
		['one path missing: both filled', certificatePathMissing, { certPath: '/c', keyPath: '/k' }, false],
		['e-mail: with "@"', emailValid, { adminEmail: ' ana@example.com ' }, true],
		['e-mail: without "@"', emailValid, { adminEmail: 'ana.example.com' }, false],
		['SMTP: host, sender and the default port', smtpValid, smtpOk, true],
		['SMTP: a host of spaces', smtpValid, { ...smtpOk, smtpHost: '  ' }, false],
		['SMTP: a sender of two characters', smtpValid, { ...smtpOk, smtpSender: ' ab ' }, false],
		['SMTP: port 0', smtpValid, { ...smtpOk, smtpPort: 0 }, false],
		['SMTP: port 1', smtpValid, { ...smtpOk, smtpPort: 1 }, true],
		['SMTP: port 65535', smtpValid, { ...smtpOk, smtpPort: 65535 }, true],
		['SMTP: port 70000', smtpValid, { ...smtpOk, smtpPort: 70000 }, false],
		['SMTP: an emptied port field', smtpValid, { ...smtpOk, smtpPort: null }, false],
		['SMTP: an emptied port field (undefined)', smtpValid, { ...smtpOk, smtpPort: undefined }, false],
		['bucket: name of three, key id and secret', bucketValid, bucketOk, true],
		['bucket: name of two', bucketValid, { ...bucketOk, bucket: ' ab ' }, false],
		['bucket: key id of spaces', bucketValid, { ...bucketOk, accessKeyId: ' ' }, false],
		['bucket: no secret', bucketValid, { ...bucketOk, secretAccessKey: '' }, false],
		['folder: a path', folderValid, { directory: '/Volumes/b' }, true],
		['folder: spaces only', folderValid, { directory: '  ' }, false],
		['backup: mode "cloud" asks for the bucket', backupValid, { directory: '/Volumes/b' }, false],
		['backup: mode "local" asks for the folder', backupValid, { ...bucketOk, backupMode: 'local' }, false],
		['backup: mode "local" with a folder', backupValid, { backupMode: 'local', directory: '/Volumes/b' }, true]
	])('%s', (_name, rule, changes, expected) => {
		expect(rule(form(changes))).toBe(expected);
	});
});

describe('request bodies and review lines', () => {
	const filled = form({
		url: ' https://brisel.example.com ',
		tlsMode: 'files',
		certPath: ' /c.pem ',
		keyPath: ' /k.pem ',
		adminEmail: ' ana@example.com ',
		smtpHost: ' smtp.example.com ',
		smtpPort: null,
		smtpUser: ' ana ',
		smtpPassword: ' pass word ',
		smtpSender: ' brisel@example.com ',
		smtpStartTls: false,
		bucket: ' backups ',
		endpoint: ' https://s3.example.com ',
		region: ' fr-par ',
		accessKeyId: ' AK ',
		secretAccessKey: ' secret ',
		pathPrefix: '  ',
		directory: ' /Volumes/b '
	});

	test('the SMTP test: fields trimmed but the password, port 587 for an empty field, the admin as recipient', () => {
		expect(smtpTestBody(filled)).toEqual({
			host: 'smtp.example.com',
			port: 587,
			user: 'ana',
			password: ' pass word ',
			sender: 'brisel@example.com',
			tls: false,
			send_to: 'ana@example.com'
		});
		expect(smtpSummary(filled)).toBe('smtp.example.com:587 — brisel@example.com');
	});

	test('completion with the bucket: trimmed, the secret as typed, prefix "brisel" when empty', () => {
		const body = completionBody(filled);
		expect(body).toEqual({
			frontend_url: 'https://brisel.example.com',
			admin_email: 'ana@example.com',
			smtp: {
				host: 'smtp.example.com',
				port: 587,
				user: 'ana',
				password: ' pass word ',
				sender: 'brisel@example.com',
				tls: false
			},
			backup: {
				bucket: 'backups',
				endpoint: 'https://s3.example.com',
				region: 'fr-par',
				access_key_id: 'AK',
				secret_access_key: ' secret ',
				path: 'brisel'
			},
			tls: { mode: 'files', cert_path: '/c.pem', key_path: '/k.pem' }
		});
		expect(backupSummary(filled)).toBe('backups/brisel');
	});

	test('completion with a folder sends only the directory', () => {
		const local = { ...filled, backupMode: 'local' as const };
		expect(completionBody(local).backup).toEqual({ directory: '/Volumes/b' });
		expect(backupSummary(local)).toBe('/Volumes/b');
	});

	test.each<[string, Partial<SetupForm>]>([
		['skipped, whatever was typed', { backupSkipped: true }],
		['not valid', { secretAccessKey: '' }],
		['folder mode without a folder', { backupMode: 'local', directory: ' ' }]
	])('backups %s: sent as null, reviewed as none', (_name, changes) => {
		const f = { ...filled, ...changes };
		expect(completionBody(f).backup).toBeNull();
		expect(backupSummary(f)).toBeNull();
	});

	test.each(['internal', 'acme', 'none'] as const)('certificate mode %s sends empty paths', (mode) => {
		expect(completionBody({ ...filled, tlsMode: mode }).tls).toEqual({ mode, cert_path: '', key_path: '' });
	});
});
