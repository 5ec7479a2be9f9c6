/**
 * The session's PII dictionary: every original text the session pseudonymises, with the entry
 * whose popup is open. Only the newest load may change the list, so a slow answer to an earlier
 * request never overwrites a newer one.
 */
import { derived, get, writable, type Readable } from 'svelte/store';
import { api as defaultApi, type ApiClient, type EditAction, type EntityEdit, type Mapping, type SessionId } from '$lib/api';

export interface DictionaryState {
	open: boolean;
	mappings: Mapping[];
	loading: boolean;
	error: string | null;
	selectedMappingId: number | null;
	/** Anchor of the entry popup. */
	popupX: number;
	popupY: number;
}

export interface DictionaryGroup {
	type: string;
	entries: Mapping[];
}

export type EditOptions = Pick<EntityEdit, 'confirmMerge' | 'scope'>;

type DictionaryApi = Pick<ApiClient, 'listMappings' | 'addMapping' | 'editMapping'>;

const initial: DictionaryState = {
	open: false,
	mappings: [],
	loading: false,
	error: null,
	selectedMappingId: null,
	popupX: 0,
	popupY: 0
};

// Types by their names as written; entries so that "émile", "Alice" and "bob" read Alice, bob,
// émile: neither case nor accents count.
const typeOrder = new Intl.Collator();
const entryOrder = new Intl.Collator(undefined, { sensitivity: 'base' });

/** The entries that are not deanonymized, grouped by type; groups and entries sorted. */
export function dictionaryGroups(mappings: Mapping[]): DictionaryGroup[] {
	const byType = new Map<string, Mapping[]>();
	for (const mapping of mappings) {
		if (mapping.is_deanonymized) continue;
		const entries = byType.get(mapping.entity_type);
		if (entries) entries.push(mapping);
		else byType.set(mapping.entity_type, [mapping]);
	}
	return [...byType.entries()]
		.sort(([a], [b]) => typeOrder.compare(a, b))
		.map(([type, entries]) => ({
			type,
			entries: entries.sort((a, b) => entryOrder.compare(a.original_text, b.original_text))
		}));
}

export function createDictionaryStore(api: DictionaryApi = defaultApi) {
	const state = writable<DictionaryState>({ ...initial });
	/** Bumped by every load and by `clear`; an answer for an older number is dropped. */
	let request = 0;

	const store = {
		subscribe: state.subscribe,

		/** The entry whose popup is open. */
		selected: derived(state, (s) => s.mappings.find((m) => m.id === s.selectedMappingId) ?? null) as Readable<Mapping | null>,

		groups: derived(state, (s) => dictionaryGroups(s.mappings)),

		openPanel(sessionId: SessionId): void {
			state.update((s) => ({ ...s, open: true }));
			void store.refresh(sessionId);
		},

		toggle(sessionId: SessionId): void {
			if (get(state).open) store.close();
			else store.openPanel(sessionId);
		},

		close(): void {
			state.update((s) => ({ ...s, open: false, selectedMappingId: null }));
		},

		/** Loads the mappings; true on success. An overtaken answer or failure counts as success:
		 * the newer request decides. */
		async refresh(sessionId: SessionId): Promise<boolean> {
			const mine = ++request;
			state.update((s) => ({ ...s, loading: true, error: null }));
			try {
				const mappings = await api.listMappings(sessionId);
				if (mine === request) state.update((s) => ({ ...s, mappings, loading: false }));
				return true;
			} catch (error) {
				if (mine !== request) return true;
				state.update((s) => ({ ...s, mappings: [], error: String(error), loading: false }));
				return false;
			}
		},

		/** Opens the popup of an entry at (x, y); id null closes it. */
		selectMapping(id: number | null, x = 0, y = 0): void {
			state.update((s) => ({ ...s, selectedMappingId: id, popupX: x, popupY: y }));
		},

		/** Changes an entry, then reloads the list. Rejects with the backend's error. */
		async applyEdit(
			sessionId: SessionId,
			mappingId: number,
			action: EditAction,
			newPseudonym?: string,
			newEntityType?: string,
			options: EditOptions = {}
		): Promise<void> {
			await api.editMapping(sessionId, mappingId, { action, newPseudonym, newEntityType, ...options });
			await store.refresh(sessionId);
		},

		/** Adds a term to always anonymize (`entityType` null: the backend chooses), reloads the list
		 * and yields the new entry. Rejects with the backend's error. */
		async addEntry(sessionId: SessionId, text: string, entityType: string | null): Promise<Mapping> {
			const added = await api.addMapping(sessionId, text, entityType);
			await store.refresh(sessionId);
			return added;
		},

		/** Closes the panel and forgets everything, including a request in flight. */
		clear(): void {
			request++;
			state.set({ ...initial });
		}
	};
	return store;
}

export type DictionaryStore = ReturnType<typeof createDictionaryStore>;

export const dictionaryStore = createDictionaryStore();
