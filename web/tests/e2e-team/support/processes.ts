/** Telling whether a process is still alive. */

import { readFileSync } from 'node:fs';

/** Fields of /proc/PID/stat after the command name: [state, ppid, …]; null when there is no such process. */
export function statFields(pid: number): string[] | null {
	try {
		const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
		return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
	} catch {
		return null;
	}
}

/** Whether a process is alive: it exists and is not a zombie waiting to be collected. */
export function alive(pid: number): boolean {
	const fields = statFields(pid);
	return fields !== null && fields[0] !== 'Z';
}
