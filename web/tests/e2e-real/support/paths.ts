import { resolve } from 'node:path';

/** The web-mode page build the real server serves; BRISEL_E2E_REAL_BUILD chooses another folder. */
export function realBuildDir(): string {
	return resolve(process.env.BRISEL_E2E_REAL_BUILD || 'build-e2e-real');
}
