import { describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { NetworkError, type Mapping } from '$lib/api';
import { createDictionaryStore, dictionaryGroups } from './dictionary';

let nextId = 1;
function mapping(entity_type: string, original_text: string, extra: Partial<Mapping> = {}): Mapping {
	const id = nextId++;
	return { id, entity_type, original_text, pseudonym: `${entity_type}_${id}`, is_deanonymized: false, is_manual: false, ...extra };
}

/** A promise the test settles when it wants. */
function deferred<T>() {
	let resolve!: (value: T) => void;
	let reject!: (error: unknown) => void;
	const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
	return { promise, resolve, reject };
}

describe('dictionary groups', () => {
	const cases: { name: string; mappings: Mapping[]; expected: [string, string[]][] }[] = [
		{
			name: 'entries ignore case and accents',
			mappings: [mapping('PERSONNE', 'émile'), mapping('PERSONNE', 'Alice'), mapping('PERSONNE', 'bob')],
			expected: [['PERSONNE', ['Alice', 'bob', 'émile']]]
		},
		{
			name: 'an upper case or accented first letter sorts with its plain letter',
			mappings: ['Émile', 'eve', 'Bob', 'alice'].map((text) => mapping('PERSONNE', text)),
			expected: [['PERSONNE', ['alice', 'Bob', 'Émile', 'eve']]]
		},
		{
			name: 'types in name order, deanonymized entries left out, an emptied type gone',
			mappings: [
				mapping('PERSONNE', 'Zoé'),
				mapping('EMAIL', 'a@b.fr'),
				mapping('PERSONNE', 'Yves', { is_deanonymized: true }),
				mapping('LIEU', 'Lyon', { is_deanonymized: true }),
				mapping('ADRESSE', '1 rue X')
			],
			expected: [
				['ADRESSE', ['1 rue X']],
				['EMAIL', ['a@b.fr']],
				['PERSONNE', ['Zoé']]
			]
		},
		{ name: 'nothing', mappings: [], expected: [] }
	];
	for (const { name, mappings, expected } of cases) {
		it(name, () => {
			const groups = dictionaryGroups(mappings).map((g) => [g.type, g.entries.map((m) => m.original_text)]);
			expect(groups).toEqual(expected);
		});
	}
});

describe('dictionary store', () => {
	function fakeApi() {
		const answers: ReturnType<typeof deferred<Mapping[]>>[] = [];
		const api = {
			listMappings: () => {
				const answer = deferred<Mapping[]>();
				answers.push(answer);
				return answer.promise;
			},
			addMapping: async () => mapping('PERSONNE', 'added'),
			editMapping: async () => undefined
		};
		return { api, answers };
	}

	it('keeps only the newest load: an older answer or failure arriving late is dropped', async () => {
		const { api, answers } = fakeApi();
		const store = createDictionaryStore(api);
		const fresh = [mapping('LIEU', 'Paris')];

		const first = store.refresh(7);
		const second = store.refresh(7);
		answers[1].resolve(fresh);
		expect(await second).toBe(true);
		answers[0].resolve([mapping('LIEU', 'stale')]);
		expect(await first).toBe(true);
		expect(get(store).mappings).toEqual(fresh);

		const third = store.refresh(7);
		const fourth = store.refresh(7);
		answers[2].reject(new NetworkError(new TypeError('Failed to fetch')));
		expect(await third).toBe(true);
		expect(get(store)).toMatchObject({ loading: true, error: null, mappings: fresh });
		answers[3].resolve(fresh);
		await fourth;
		expect(get(store).loading).toBe(false);
	});

	it('a failed load shows its text and empties the list', async () => {
		const { api, answers } = fakeApi();
		const store = createDictionaryStore(api);
		const ok = store.refresh(7);
		answers[0].resolve([mapping('LIEU', 'Paris')]);
		await ok;
		const failed = store.refresh(7);
		answers[1].reject(new NetworkError(new TypeError('Failed to fetch')));
		expect(await failed).toBe(false);
		expect(get(store)).toMatchObject({ mappings: [], loading: false, error: 'NetworkError: Network error: Failed to fetch' });
	});

	it('clear drops a load in flight and closes the panel', async () => {
		const { api, answers } = fakeApi();
		const store = createDictionaryStore(api);
		store.openPanel(7);
		store.selectMapping(3, 10, 20);
		store.clear();
		answers[0].resolve([mapping('LIEU', 'Paris')]);
		await Promise.resolve();
		expect(get(store)).toMatchObject({ open: false, mappings: [], loading: false, selectedMappingId: null });
	});

	it('selected follows the chosen entry; closing forgets it', async () => {
		const { api, answers } = fakeApi();
		const store = createDictionaryStore(api);
		const paris = mapping('LIEU', 'Paris');
		store.openPanel(7);
		answers[0].resolve([paris]);
		await Promise.resolve();
		store.selectMapping(paris.id, 16, 40);
		expect(get(store.selected)).toEqual(paris);
		expect(get(store)).toMatchObject({ popupX: 16, popupY: 40 });
		store.toggle(7);
		expect(get(store).open).toBe(false);
		expect(get(store.selected)).toBeNull();
	});
});
