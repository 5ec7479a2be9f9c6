import { describe, expect, it } from 'vitest';
import { apiErrorFromBody, NetworkError, type Span } from '$lib/api';
import { createEntityActions, type EntityActionDeps } from './entityActions';

const textSpan: Span = {
	id: 7,
	entity_type: 'PERSONNE',
	original_text: 'Alice Martin',
	pseudonym: 'PERSONNE_1',
	original_start: 0,
	original_end: 12,
	anonymized_start: 0,
	anonymized_end: 10
};

const refused = apiErrorFromBody(409, JSON.stringify({ detail: { code: 'merge_confirmation_required' } }));
const offline = new NetworkError(new TypeError('Failed to fetch'));

interface Setup {
	session?: string | null;
	/** The entity is a region of a picture only. */
	pictureOnly?: boolean;
	editFails?: Error;
	anonymizeFails?: Error;
	propagateFails?: Error;
}

/** Fakes that write every step, in order, to `log`. */
function setup({ session = 's1', pictureOnly = false, editFails, anonymizeFails, propagateFails }: Setup = {}) {
	const log: string[] = [];
	const deps: EntityActionDeps = {
		api: {
			async editSpan(documentId, spanId, edit) {
				log.push(`edit ${documentId}/${spanId} ${JSON.stringify(edit)}`);
				if (editFails) throw editFails;
				return { pseudonym: 'Jean', entity_type: 'PERSONNE' };
			},
			async anonymizeSelection(documentId, text) {
				log.push(`anonymize ${documentId} ${text}`);
				if (anonymizeFails) throw anonymizeFails;
				return { original_text: text, pseudonym: 'LIEU_3', entity_type: 'LIEU' };
			},
			async propagate(sessionId, body) {
				log.push(`propagate ${sessionId} ${body.original_text} → ${body.pseudonym} (${body.entity_type})`);
				if (propagateFails) throw propagateFails;
			}
		},
		documentId: () => 'd1',
		sessionId: () => session,
		selectedEntity: () => textSpan,
		isTextSpan: () => !pictureOnly,
		refresh: async (documentId) => {
			log.push(`refresh ${documentId}`);
			return true;
		},
		closePopup: () => log.push('close popup'),
		clearSelection: () => log.push('clear selection'),
		reconcile: () => log.push('reconcile'),
		logError: (message, error) => log.push(`console ${message} ${(error as Error).message}`)
	};
	return { log, actions: createEntityActions(deps) };
}

describe('popup action on an entity of the open document', () => {
	const edit = (body: object) => `edit d1/7 ${JSON.stringify(body)}`;
	const propagated = 'propagate s1 Alice Martin → Jean (PERSONNE)';

	it.each([
		[
			'a new pseudonym spreads to the session, then the content reloads and the popup closes',
			{},
			['change_pseudonym', { newPseudonym: 'Jean' }],
			[edit({ action: 'change_pseudonym', newPseudonym: 'Jean' }), propagated, 'refresh d1', 'close popup']
		],
		[
			'a confirmed merge is sent as such',
			{},
			['change_pseudonym', { newPseudonym: 'Jean', confirmMerge: true }],
			[edit({ action: 'change_pseudonym', newPseudonym: 'Jean', confirmMerge: true }), propagated, 'refresh d1', 'close popup']
		],
		[
			'back to clear text is not spread',
			{},
			['deanonymize', { scope: 'entity' }],
			[edit({ action: 'deanonymize', scope: 'entity' }), 'refresh d1', 'close popup']
		],
		[
			'an entity found only in a picture is not spread',
			{ pictureOnly: true },
			['change_type', { newEntityType: 'LIEU' }],
			[edit({ action: 'change_type', newEntityType: 'LIEU' }), 'refresh d1', 'close popup']
		],
		[
			'without an active session nothing is spread',
			{ session: null },
			['change_type', { newEntityType: 'LIEU' }],
			[edit({ action: 'change_type', newEntityType: 'LIEU' }), 'refresh d1', 'close popup']
		],
		[
			'the backend out of reach: the popup closes and the screen is reconciled',
			{ editFails: offline },
			['change_pseudonym', { newPseudonym: 'Jean' }],
			[edit({ action: 'change_pseudonym', newPseudonym: 'Jean' }), 'close popup', 'reconcile']
		],
		[
			'the backend lost during the propagation: the same',
			{ propagateFails: offline },
			['change_pseudonym', { newPseudonym: 'Jean' }],
			[edit({ action: 'change_pseudonym', newPseudonym: 'Jean' }), propagated, 'close popup', 'reconcile']
		]
	] as const)('%s', async (_case, given: Setup, [action, options], steps) => {
		const { log, actions } = setup(given);
		await actions.runEntityAction(action, options);
		expect(log).toEqual(steps);
	});

	it.each([
		['the edit', { editFails: refused }],
		['the propagation', { propagateFails: refused }]
	])('a refusal of %s goes back to the popup, which stays open', async (_case, given) => {
		const { log, actions } = setup(given);
		await expect(actions.runEntityAction('change_pseudonym', { newPseudonym: 'Jean' })).rejects.toBe(refused);
		expect(log).not.toContain('close popup');
		expect(log).not.toContain('refresh d1');
		expect(log).not.toContain('reconcile');
	});
});

describe('anonymizing a selection', () => {
	const anonymized = 'anonymize d1 Dupont';

	it.each([
		[
			'the menu goes, the new entity spreads to the session and the content reloads',
			{},
			[anonymized, 'clear selection', 'propagate s1 Dupont → LIEU_3 (LIEU)', 'refresh d1']
		],
		['without an active session nothing is spread', { session: null }, [anonymized, 'clear selection', 'refresh d1']],
		['the backend out of reach: the menu goes and the screen is reconciled', { anonymizeFails: offline }, [anonymized, 'clear selection', 'reconcile']],
		[
			'any other failure is written to the console and the menu stays',
			{ anonymizeFails: new Error('API 422: no such text') },
			[anonymized, 'console Anonymize selection failed: API 422: no such text']
		]
	])('%s', async (_case, given: Setup, steps) => {
		const { log, actions } = setup(given);
		await actions.anonymizeSelection('Dupont');
		expect(log).toEqual(steps);
	});
});
