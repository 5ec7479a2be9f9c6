/**
 * The unit tests run in Node.js, whose global `File` came only with version 20; Node 18 (Debian 12's)
 * has the same class in node:buffer. The page itself runs in browsers, which always have it.
 */
import { File as NodeFile } from 'node:buffer';

if (typeof globalThis.File === 'undefined') {
	Object.assign(globalThis, { File: NodeFile });
}
