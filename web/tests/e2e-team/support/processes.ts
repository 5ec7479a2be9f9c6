/** Waiting for a child process to end, and telling whether a process is still alive. */

import type { ChildProcess } from 'node:child_process';
import { readFileSync } from 'node:fs';

/** Answers true once `child` has ended, false if it still runs after `ms`. */
export function exited(child: ChildProcess, ms: number): Promise<boolean> {
	if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
	return new Promise((resolve) => {
		const timer = setTimeout(() => resolve(false), ms);
		child.once('exit', () => {
			clearTimeout(timer);
			resolve(true);
		});
	});
}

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
