// Extracts the analyzer's lists from the pinned packages and writes them as a table of folded-key hashes
// compiled into the program (see LICENSES.md for where each list comes from).
// Usage: node build_gazetteers.mjs OUTPUT.cpp
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { createRequire } from 'node:module';
import * as faker from '@faker-js/faker';

const require = createRequire(import.meta.url);
const here = new URL('.', import.meta.url);
const output = process.argv[2];
if (!output) {
  console.error('usage: node build_gazetteers.mjs OUTPUT.cpp');
  process.exit(2);
}

const values = (object) => Object.values(object ?? {}).flat().filter((v) => typeof v === 'string');

function ownList(name) {
  const words = readFileSync(new URL(`lists/${name}`, here), 'utf8')
    .split('\n')
    .filter((line) => !line.startsWith('#'))
    .join(' ')
    .split(/\s+/)
    .filter(Boolean);
  // French plurals: -s, except forms already ending in s or x (français, suisses).
  return words.flatMap((w) => (/[sx]$/.test(w) ? [w] : [w, `${w}s`]));
}

function dictionary(path, pkg) {
  let text;
  try {
    text = readFileSync(path, 'utf8');
  } catch {
    console.error(`${path} is missing: install the Debian package ${pkg}`);
    process.exit(1);
  }
  // Lower-case entries only: the capitalised ones are proper nouns, which are what we look for.
  return text.split('\n').filter((w) => w && w === w.toLowerCase() && !w.includes("'"));
}

// Faker's locales written in Latin script: their first names, surnames and towns are real ones from
// many countries, which French and English documents name too.
const latin = /^[A-Za-zÀ-ɏ'’ .-]+$/;
const locales = Object.values(faker).filter((l) => l && typeof l === 'object' && (l.person || l.location));
const fromLocales = (pick) =>
  locales.flatMap((l) => {
    const words = values(pick(l));
    return words.length > 0 && latin.test(words[0]) ? words.filter((w) => latin.test(w)) : [];
  });
const { fr, en } = faker;
const world = Object.values(require('countries-list').countries);

const communes = require('@etalab/decoupage-administratif/data/communes.json');
const departements = require('@etalab/decoupage-administratif/data/departements.json');
const regions = require('@etalab/decoupage-administratif/data/regions.json');

const lists = {
  first_names: fromLocales((l) => l.person?.first_name),
  last_names: fromLocales((l) => l.person?.last_name),
  communes: communes.map((c) => c.nom),
  // Towns big enough that their name means the town even where it is also an ordinary word (Tours, Nice).
  major_communes: communes.filter((c) => (c.population ?? 0) >= 15000).map((c) => c.nom),
  regions: [...departements, ...regions].map((r) => r.nom),
  countries: [
    ...fr.location.country,
    ...en.location.country,
    ...world.flatMap((c) => [c.name, c.native]).filter((w) => latin.test(w)),
  ],
  cities: [
    ...fromLocales((l) => ({ names: Array.isArray(l.location?.city_name) ? l.location.city_name : [] })),
    ...world.map((c) => c.capital).filter((w) => w && latin.test(w)),
    ...fr.location.state,
    ...en.location.state,
  ],
  nationalities: ownList('nationalities.txt'),
  religions: ownList('religions.txt'),
  common_words: [
    ...dictionary('/usr/share/dict/french', 'wfrench'),
    ...dictionary('/usr/share/dict/american-english', 'wamerican'),
  ],
};

// The key a word is looked up by, exactly as the analyzer folds it (backend/src/detect/text_fold.cpp):
// lower case, Latin letters U+00C0..U+024F without their accents, plain apostrophes, spaces and hyphens.
const SPECIAL = { 'æ': 'ae', 'œ': 'oe', 'ß': 'ss', 'ø': 'o', 'ð': 'd', 'þ': 'th', 'ı': 'i', 'ł': 'l', 'đ': 'd' };
function foldChar(cp) {
  if (cp < 0x80) return String.fromCodePoint(cp).toLowerCase();
  if (cp >= 0xc0 && cp <= 0x24f) {
    const lower = String.fromCodePoint(cp).toLowerCase();
    const decomposed = lower.normalize('NFD');
    if (decomposed !== lower && decomposed.charCodeAt(0) < 0x80) return decomposed[0];
    return SPECIAL[lower] ?? lower;
  }
  if (cp === 0x2019 || cp === 0x2018) return "'";
  if (cp === 0xa0 || cp === 0x202f) return ' ';
  if (cp === 0x2010 || cp === 0x2011) return '-';
  return String.fromCodePoint(cp).toLowerCase();
}
const fold = (word) => Array.from(word, (ch) => foldChar(ch.codePointAt(0))).join('');

// FNV-1a over the UTF-8 bytes, then a 64-bit finaliser (backend/src/detect/gazetteers.cpp: key_hash).
const MASK = (1n << 64n) - 1n;
function keyHash(key) {
  let h = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(key, 'utf8')) {
    h ^= BigInt(byte);
    h = (h * 0x100000001b3n) & MASK;
  }
  h ^= h >> 33n;
  h = (h * 0xff51afd7ed558ccdn) & MASK;
  h ^= h >> 33n;
  h = (h * 0xc4ceb9fe1a85ec53n) & MASK;
  h ^= h >> 33n;
  return h;
}

// One table for all lists: sorted key hashes, and for each the lists (bits, in the order of `lists`)
// it belongs to. The program maps it as it is: nothing to decompress or sort when it starts.
const names = Object.keys(lists);
const table = new Map();
names.forEach((name, bit) => {
  const words = lists[name].map((w) => w.trim()).filter(Boolean);
  if (words.length === 0) {
    console.error(`the list ${name} came out empty`);
    process.exit(1);
  }
  for (const word of words) {
    const hash = keyHash(fold(word));
    table.set(hash, (table.get(hash) ?? 0) | (1 << bit));
  }
});
const hashes = [...table.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
const hashBytes = Buffer.alloc(hashes.length * 8);
const flagBytes = Buffer.alloc(hashes.length * 2);
hashes.forEach((h, i) => {
  hashBytes.writeBigUInt64LE(h, i * 8);
  flagBytes.writeUInt16LE(table.get(h), i * 2);
});

mkdirSync(dirname(output), { recursive: true });
const hashFile = `${output}.hashes.bin`;
const flagFile = `${output}.flags.bin`;
writeFileSync(hashFile, hashBytes);
writeFileSync(flagFile, flagBytes);
const incbin = (symbol, file, align) =>
  `    ".global ${symbol}\\n.balign ${align}\\n${symbol}:\\n.incbin \\"${file}\\"\\n"\n`;
let source = '// Generated by backend/data/build_gazetteers.mjs: do not edit.\n';
source += '#include "detect/gazetteer_blobs.hpp"\n\n';
source += 'asm(".section .rodata\\n"\n' + incbin('brisel_gazetteer_hashes', hashFile, 8) +
  incbin('brisel_gazetteer_flags', flagFile, 2) + '    ".previous\\n");\n\n';
source += 'namespace brisel::detect {\n\n';
source += `const char* const kGazetteerLists[] = {${names.map((n) => `"${n}"`).join(', ')}};\n`;
source += `const std::size_t kGazetteerListCount = ${names.length};\n`;
source += `const std::size_t kGazetteerEntryCount = ${hashes.length};\n\n`;
source += '}  // namespace brisel::detect\n';
writeFileSync(`${output}.tmp`, source);
renameSync(`${output}.tmp`, output);
