/** Which ports this machine can still listen on. */

import { createServer } from 'node:net';

/** Listens on `port` on every address for a moment; answers whether that worked. */
function canListen(port: number): Promise<boolean> {
	return new Promise((resolve) => {
		const probe = createServer();
		probe.once('error', () => resolve(false));
		probe.listen(port, () => probe.close(() => resolve(true)));
	});
}

/** The ports of `ports` that cannot be listened on now (taken, or not allowed to this user). */
export async function busyPorts(ports: number[]): Promise<number[]> {
	const busy: number[] = [];
	for (const port of ports) if (!(await canListen(port))) busy.push(port);
	return busy;
}

/** Waits until every port of `ports` can be listened on again; answers those still taken at the deadline. */
export async function waitPortsFree(ports: number[], ms: number): Promise<number[]> {
	const deadline = Date.now() + ms;
	for (;;) {
		const busy = await busyPorts(ports);
		if (busy.length === 0 || Date.now() >= deadline) return busy;
		await new Promise((resolve) => setTimeout(resolve, 200));
	}
}
