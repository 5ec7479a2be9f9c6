// SKELETON (contract only; the workspace work replaces the bodies, keeps the names).
import { writable } from 'svelte/store';

export type ConnectionNotice = 'reloaded' | 'unreachable';

export interface ConnectionState {
	notice: ConnectionNotice | null;
	reconciling: boolean;
}

const state = writable<ConnectionState>({ notice: null, reconciling: false });

export const connectionStore = {
	subscribe: state.subscribe,
	async reconcileAfterNetworkFailure(): Promise<void> {},
	showNotice(_kind: ConnectionNotice): void {}
};
