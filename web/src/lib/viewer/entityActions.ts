/**
 * The changes made from the open document: an entity's popup action and the selection menu's
 * anonymize. Both spread the result to the session's other documents (propagation) and reload
 * the content. A failure to reach the backend closes what was open and reconciles the screen;
 * the stores and the API come in as dependencies so that each step can be checked alone.
 */
import { NetworkError, type ApiClient, type EditAction, type EntityEdit, type SessionId, type Span } from '$lib/api';

export interface EntityActionDeps {
	api: Pick<ApiClient, 'editSpan' | 'propagate' | 'anonymizeSelection'>;
	/** The document selected in the documents panel. */
	documentId(): string | null;
	sessionId(): SessionId | null;
	/** The selected entity, as the viewer finds it (a text span, else a picture's entity). */
	selectedEntity(): Span | null;
	/** True when the entity is one of the content's text spans, not only a region of a picture. */
	isTextSpan(id: number): boolean;
	refresh(documentId: string): Promise<boolean>;
	closePopup(): void;
	clearSelection(): void;
	/** Brings the screen back in line after a change could not reach the backend. */
	reconcile(): void;
	logError(message: string, error: unknown): void;
}

export function createEntityActions(deps: EntityActionDeps) {
	/** Runs a popup action on the selected entity; rejects with any error but a network failure. */
	async function runEntityAction(action: EditAction, options: Omit<EntityEdit, 'action'>): Promise<void> {
		const documentId = deps.documentId();
		const entity = deps.selectedEntity();
		if (documentId === null || entity === null) return;
		try {
			const answer = await deps.api.editSpan(documentId, entity.id, { action, ...options });
			const sessionId = deps.sessionId();
			// Only a text span's original text can be found in the other documents.
			if (action !== 'deanonymize' && answer && sessionId !== null && deps.isTextSpan(entity.id)) {
				await deps.api.propagate(sessionId, {
					original_text: entity.original_text,
					pseudonym: answer.pseudonym,
					entity_type: answer.entity_type
				});
			}
		} catch (error) {
			if (!(error instanceof NetworkError)) throw error;
			deps.closePopup();
			deps.reconcile();
			return;
		}
		await deps.refresh(documentId);
		deps.closePopup();
	}

	/** Anonymizes the selected text wherever it stands in the document. */
	async function anonymizeSelection(text: string): Promise<void> {
		const documentId = deps.documentId();
		if (documentId === null) return;
		try {
			const answer = await deps.api.anonymizeSelection(documentId, text);
			deps.clearSelection();
			const sessionId = deps.sessionId();
			if (sessionId !== null) {
				await deps.api.propagate(sessionId, {
					original_text: answer.original_text,
					pseudonym: answer.pseudonym,
					entity_type: answer.entity_type
				});
			}
			await deps.refresh(documentId);
		} catch (error) {
			if (error instanceof NetworkError) {
				deps.clearSelection();
				deps.reconcile();
				return;
			}
			// The menu stays so that the user can try again or cancel.
			deps.logError('Anonymize selection failed:', error);
		}
	}

	return { runEntityAction, anonymizeSelection };
}

export type EntityActions = ReturnType<typeof createEntityActions>;
