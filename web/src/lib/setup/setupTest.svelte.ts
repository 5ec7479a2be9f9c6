/**
 * One test button's state (SMTP, bucket or folder). An edit of the settings it tested clears it;
 * an answer that arrives after such an edit is dropped, since it speaks of values no longer there.
 */

import type { SetupTestResult } from '$lib/api';
import { testOutcome, type TestState } from './completion';

export class SetupTest {
	state = $state<TestState>({ kind: 'idle' });
	#generation = 0;

	get running(): boolean {
		return this.state.kind === 'running';
	}

	get succeeded(): boolean {
		return this.state.kind === 'ok';
	}

	clear(): void {
		this.#generation += 1;
		this.state = { kind: 'idle' };
	}

	async run(call: () => Promise<SetupTestResult>): Promise<void> {
		if (this.running) return;
		const generation = ++this.#generation;
		this.state = { kind: 'running' };
		const outcome = await testOutcome(call);
		if (generation === this.#generation) this.state = outcome;
	}
}
