/**
 * Pseudonyms the backend refused to regenerate or undo because a document's occurrences no
 * longer match their records ("drift"). The dictionary shows them locked. Kept in memory only:
 * a page reload forgets them, and the backend repairs drift at its next start anyway.
 */
import { get, writable } from 'svelte/store';
import { errorDetailObject, type SessionId } from '$lib/api';

export type DriftRefusalKind = 'regeneration' | 'undo';

export interface DriftRefusal {
	kind: DriftRefusalKind;
	pseudonyms?: string[];
	docId?: string;
}

/** Session id (as text) → pseudonym → the kind of refusal that locked it. Maps, so that a
 * pseudonym such as "constructor" is never mistaken for an inherited member. */
export type DriftLocks = Map<string, Map<string, DriftRefusalKind>>;

const state = writable<DriftLocks>(new Map());

function sessionKey(sessionId: SessionId): string {
	return String(sessionId);
}

/** The refusal carried by an `ApiError`'s object detail, or null for any other failure. */
export function driftRefusalFromError(error: unknown): DriftRefusal | null {
	const detail = errorDetailObject(error);
	if (!detail) return null;
	const docId = typeof detail.document_id === 'string' ? detail.document_id : undefined;
	if (detail.code === 'regeneration_refused_drift') {
		const pseudonyms: string[] = [];
		const offenders = Array.isArray(detail.offenders) ? detail.offenders : [];
		for (const offender of offenders) {
			const pseudonym = (offender as { pseudonym?: unknown } | null)?.pseudonym;
			if (typeof pseudonym === 'string' && !pseudonyms.includes(pseudonym)) pseudonyms.push(pseudonym);
		}
		return { kind: 'regeneration', pseudonyms, docId };
	}
	if (detail.code === 'undo_refused_drift') {
		const pseudonyms = typeof detail.pseudonym === 'string' ? [detail.pseudonym] : [];
		return { kind: 'undo', pseudonyms, docId };
	}
	return null;
}

export const driftLockStore = {
	subscribe: state.subscribe,

	/** Locks each pseudonym of the refusal in that session; a refusal without any changes nothing. */
	record(sessionId: SessionId, refusal: DriftRefusal): void {
		const pseudonyms = refusal.pseudonyms ?? [];
		if (pseudonyms.length === 0) return;
		state.update((locks) => {
			const key = sessionKey(sessionId);
			const session = new Map(locks.get(key));
			for (const pseudonym of pseudonyms) session.set(pseudonym, refusal.kind);
			return new Map(locks).set(key, session);
		});
	},

	isLocked(sessionId: SessionId, pseudonym: string): boolean {
		return get(state).get(sessionKey(sessionId))?.has(pseudonym) ?? false;
	}
};
