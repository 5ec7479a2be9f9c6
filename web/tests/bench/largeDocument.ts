/**
 * A large processed document for the viewer's figures: about `bytes` of Markdown (headings,
 * paragraphs, lists, tables, "<" and "&" in the text) holding `entities` entity occurrences of
 * 250 distinct entities of every type, with offsets in both modes as the backend gives them.
 */
import type { DocumentContent, Span } from '../../src/lib/api/types';

const TYPES = ['PERSONNE', 'ORGANISATION', 'LIEU', 'ADRESSE', 'TELEPHONE', 'EMAIL', 'IBAN', 'DATE_TIME', 'SIRET', 'URL'];
const FILLER = [
	'Le présent acte a été établi conformément aux dispositions en vigueur, et les parties',
	'déclarent avoir pris connaissance de l’ensemble des clauses < aux conditions générales & particulières',
	'dont un exemplaire a été remis à chacune, ainsi que des annexes jointes au dossier',
	'les sommes dues seront versées avant la fin du mois suivant la réception de la facture'
];

export function largeDocument(bytes = 1_000_000, entities = 5_000): DocumentContent {
	const distinct = Array.from({ length: 250 }, (_, k) => {
		const type = TYPES[k % TYPES.length];
		return { id: k + 1, type, text: `${type.toLowerCase()} d'origine n°${k}`, pseudonym: `${type}_${k + 1}` };
	});
	const perEntity = Math.max(1, Math.floor(bytes / entities));
	let original = '';
	let anonymized = '';
	const spans: Span[] = [];
	const put = (text: string) => {
		original += text;
		anonymized += text;
	};
	for (let i = 0; i < entities; i++) {
		if (i % 40 === 0) put(`## Section ${i / 40 + 1}\n\n`);
		const entity = distinct[(i * 7) % distinct.length];
		const shape = i % 10;
		const filler = FILLER[i % FILLER.length];
		put(shape === 7 ? '- ' : shape === 8 ? `| ${i} | ` : '');
		put(`${filler.slice(0, 40)} `);
		spans.push({
			id: entity.id,
			entity_type: entity.type,
			original_text: entity.text,
			pseudonym: entity.pseudonym,
			original_start: original.length,
			original_end: original.length + entity.text.length,
			anonymized_start: anonymized.length,
			anonymized_end: anonymized.length + entity.pseudonym.length
		});
		original += entity.text;
		anonymized += entity.pseudonym;
		let rest = ` ${filler.slice(40)}.`;
		while (rest.length < perEntity - 40 - entity.text.length) rest += ` ${FILLER[(i + rest.length) % FILLER.length]}.`;
		put(rest.slice(0, Math.max(1, perEntity - 40 - entity.text.length)));
		put(shape === 7 ? '\n' : shape === 8 ? ' |\n' : '\n\n');
		if (shape === 8) put('\n');
	}
	return { original_md: original, anonymized_md: anonymized, spans, images: [] };
}
