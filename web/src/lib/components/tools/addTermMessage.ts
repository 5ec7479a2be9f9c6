/**
 * What the dictionary's add form shows when adding a term failed: nothing after a network failure
 * (the workspace reconciles instead), else one error line.
 */
import { ApiError, errorDetailObject, NetworkError } from '$lib/api';
import { t } from '$lib/i18n';

export type AddTermFailure = { reconcile: true } | { reconcile: false; message: string };

export function addTermFailure(error: unknown): AddTermFailure {
	if (error instanceof NetworkError) return { reconcile: true };
	const detail = errorDetailObject(error);
	if (detail?.code === 'already_in_dictionary') {
		return {
			reconcile: false,
			message: t('dictionary.alreadyExists', { text: String(detail.original_text ?? ''), pseudonym: String(detail.pseudonym ?? '') })
		};
	}
	if (detail?.code === 'dictionary_entry_empty') return { reconcile: false, message: t('dictionary.emptyEntry') };
	if (error instanceof ApiError && typeof error.detail === 'string') return { reconcile: false, message: error.detail };
	return { reconcile: false, message: String(error) };
}
