/** Reads the entries of a ZIP archive (stored or deflated), enough to check an export's files. */

import { inflateRawSync } from 'node:zlib';

export function readZip(archive: Buffer): Map<string, Buffer> {
	// The end-of-central-directory record sits in the last 64 KiB + 22 bytes.
	let end = -1;
	for (let i = archive.length - 22; i >= Math.max(0, archive.length - 65_557); i--) {
		if (archive.readUInt32LE(i) === 0x06054b50) {
			end = i;
			break;
		}
	}
	if (end < 0) throw new Error('not a ZIP archive: no end of central directory');
	const count = archive.readUInt16LE(end + 10);
	let at = archive.readUInt32LE(end + 16);
	const entries = new Map<string, Buffer>();
	for (let n = 0; n < count; n++) {
		if (archive.readUInt32LE(at) !== 0x02014b50) throw new Error(`bad central directory entry ${n}`);
		const method = archive.readUInt16LE(at + 10);
		const compressedSize = archive.readUInt32LE(at + 20);
		const nameLength = archive.readUInt16LE(at + 28);
		const extraLength = archive.readUInt16LE(at + 30);
		const commentLength = archive.readUInt16LE(at + 32);
		const localAt = archive.readUInt32LE(at + 42);
		const name = archive.subarray(at + 46, at + 46 + nameLength).toString('utf8');
		const dataAt = localAt + 30 + archive.readUInt16LE(localAt + 26) + archive.readUInt16LE(localAt + 28);
		const data = archive.subarray(dataAt, dataAt + compressedSize);
		if (method === 0) entries.set(name, Buffer.from(data));
		else if (method === 8) entries.set(name, inflateRawSync(data));
		else throw new Error(`${name}: compression method ${method} not handled`);
		at += 46 + nameLength + extraLength + commentLength;
	}
	return entries;
}
