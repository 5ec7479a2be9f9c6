/**
 * How a refused entity change reads on screen: the questions the backend asks back (merge,
 * scope), a drift refusal (its pseudonyms get locked), or a plain message. Shared by the entity
 * popup (viewer and dictionary) and the page-restore dialog.
 */
import { errorDetailObject, type SessionId } from '$lib/api';
import { t } from '$lib/i18n';
import { driftRefusalFromError, type DriftRefusal } from '$lib/stores/driftLock';

export type ActionFailure =
	| { kind: 'merge'; targetPseudonym: string; mergesWith: string[] }
	| { kind: 'scope'; strings: string[] }
	| { kind: 'drift'; refusal: DriftRefusal; message: string }
	| { kind: 'message'; message: string };

function strings(value: unknown): string[] {
	return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];
}

/** The line shown for a change refused for drift: the pseudonyms when known, else the generic text. */
export function driftMessage(refusal: DriftRefusal): string {
	const pseudonyms = refusal.pseudonyms ?? [];
	return pseudonyms.length > 0
		? t('drift.regenerationRefused', { pseudonyms: pseudonyms.join(', ') })
		: t('undo.refusedDriftGeneric');
}

/**
 * An error's message, but when it holds a JSON object whose only member is a string `detail`
 * (the backend's usual refusal body) just that string: "API 404: {"detail":"Not found"}" reads
 * "Not found".
 */
export function errorMessage(error: unknown): string {
	const message = error instanceof Error ? error.message : String(error);
	const detail = /\{\s*"detail"\s*:\s*"([^"]*)"\s*\}/.exec(message);
	return detail ? detail[1] : message;
}

/** What a failed change asks the user or tells them. */
export function readActionFailure(error: unknown): ActionFailure {
	const detail = errorDetailObject(error);
	if (detail?.code === 'merge_confirmation_required') {
		const target = typeof detail.target_pseudonym === 'string' ? detail.target_pseudonym : '';
		return { kind: 'merge', targetPseudonym: target, mergesWith: strings(detail.merges_with) };
	}
	if (detail?.code === 'deanonymize_scope_required') return { kind: 'scope', strings: strings(detail.strings) };
	const refusal = driftRefusalFromError(error);
	if (refusal) return { kind: 'drift', refusal, message: driftMessage(refusal) };
	return { kind: 'message', message: errorMessage(error) };
}
