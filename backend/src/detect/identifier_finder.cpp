/*
 * Scans a text once for places where an identifier, date, phone number, address, URL or e-mail
 * address could begin, and tries one combined pattern there. find() picks the places, try_at()
 * matches and walks the alternatives in priority order, and accept() settles the exact bounds and
 * applies the check rule or refuses. A refusal sends try_at() on to the next alternative, so loose
 * patterns rely on accept() for precision. make() builds every pattern from the one list in
 * alternatives(), and the indices must agree across which_, alone_ and kinds_.
 */
#include "detect/identifier_finder.hpp"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "detect/check_rules.hpp"
#include "detect/gazetteers.hpp"
#include "detect/text_fold.hpp"

namespace brisel::detect {

// Several alternatives may share a kind (three for Time, two for Address). The order here has no
// effect; priority comes from the order in alternatives().
enum class IdentifierFinder::Kind {
  Url, Email, Iban, Tva, Rcs, Orias, Nir, Siret, Ipv4, Ipv6, PhoneFr, PhoneIntl, Siren, DateIso,
  DateNumeric, DateText, Time, Address,
};

namespace {

using Kind = IdentifierFinder::Kind;

// Pieces of the patterns. A separator inside a number: space, no-break space, narrow no-break space.
const std::string kSep = R"((?:[ \x{00A0}\x{202F}]))";
const std::string kSepDash = R"((?:[ \x{00A0}\x{202F}.\-]))";
const std::string kUpper = R"([A-Z\x{00C0}-\x{00D6}\x{00D8}-\x{00DE}\x{0152}])";
// The Latin ranges leave out U+00D7 and U+00F7, the multiplication and division signs. Apostrophes
// and the hyphen are word characters, so "L'Isle" or "Saint-Denis" is one word.
const std::string kWordChar = R"([A-Za-z\x{00C0}-\x{00D6}\x{00D8}-\x{00F6}\x{00F8}-\x{017F}'’\-])";
// Built from the two strings above during start-up, in order of definition, so these constants
// cannot be reordered freely.
const std::string kCapWord = kUpper + kWordChar + "*";
const std::string kMonthsFr =
    "(?i:janvier|f[ée]vrier|mars|avril|mai|juin|juillet|ao[uû]t|septembre|octobre|novembre|d[ée]cembre)";
// Case matters in English, unlike French, so that "may 5" or "march 3" in lower case is not a
// date. Full names come before their abbreviations because the first alternative that fits is
// preferred.
const std::string kMonthsEn =
    "(?:January|February|March|April|May|June|July|August|September|October|November|December|"
    "Jan\\.?|Feb\\.?|Mar\\.?|Apr\\.?|Jun\\.?|Jul\\.?|Aug\\.?|Sept?\\.?|Oct\\.?|Nov\\.?|Dec\\.?)";
const std::string kMonthsEnFull =
    "(?:January|February|March|April|May|June|July|August|September|October|November|December)";
const std::string kDaysFr = "(?i:lundi|mardi|mercredi|jeudi|vendredi|samedi|dimanche)";
const std::string kDaysEn = "(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday)";
const std::string kMeridiem = "(?i:am|pm|a\\.m|p\\.m)";

// One to eight pieces, each a capitalised word or short number after optional particles: "du 8 Mai
// 1945" is "du 8", "Mai", "1945". The \b after the digits keeps the street from taking the first
// four digits of a five-digit postcode.
std::string street_name() {
  const std::string particle = "(?:(?i:de|du|des|la|le|les|aux|au|à|en|sur|sous|et|lès)" + kSep + "+|[ldLD]['’])";
  const std::string piece = "(?:" + particle + ")*(?:" + kCapWord + "|\\d{1,4}\\b)";
  return piece + "(?:(?:" + kSep + "|-)" + piece + "){0,7}";
}

// Up to four capitalised words joined by a space or hyphen, with a small word between them where
// needed: "Neuilly-sur-Seine" is "Neuilly", the joiner "-sur-" and "Seine". It may also take
// capitalised words that follow the town; french_city_end() cuts them.
std::string city_after_postcode() {
  const std::string joiner = "(?:(?:" + kSep + "|-)(?:(?:sur|sous|en|lès|les|le|la|de)(?:" + kSep + "|-))?)";
  return kCapWord + "(?:" + joiner + kCapWord + "){0,3}(?:" + kSep + "+(?i:cedex)(?:" + kSep + "+\\d{1,2})?)?";
}

struct Alternative {
  Kind kind;
  std::string pattern;
};

std::vector<Alternative> alternatives() {
  const std::string s = kSep + "?";
  const std::string street_types =
      "(?i:rue|avenue|av\\.|boulevard|bd|bld|place|pl\\.|chemin|impasse|all[ée]e|quai|route|cours|square|"
      "passage|faubourg|fg|rond-point|voie|cit[ée]|r[ée]sidence|lotissement|hameau|lieu-dit|sentier|"
      "esplanade|parvis|promenade|villa|mail|chauss[ée]e|mont[ée]e|traverse|ruelle)";
  const std::string street_types_en =
      "(?:Street|St\\.?|Avenue|Ave\\.?|Road|Rd\\.?|Lane|Ln\\.?|Drive|Dr\\.?|Boulevard|Blvd\\.?|Way|Court|"
      "Ct\\.?|Place|Pl\\.?|Square|Sq\\.?|Terrace|Crescent|Close|Gardens|Parkway|Highway|Row|Mews|Hill)\\b";
  const std::string postcode_fr = "(?:,?" + kSep + "*\\n?" + kSep + "*(?:\\d{5}|\\d{2}" + kSep + "\\d{3})" + kSep +
                                  "+" + city_after_postcode() + ")?";
  const std::string postcode_en = "(?:,?" + kSep + "*(?:Apt\\.?|Suite|Unit|Flat)" + kSep + "*[0-9A-Za-z]+)?(?:,?" +
                                  kSep + "*\\n?" + kSep + "*" + kCapWord + "(?:" + kSep + kCapWord + "){0,2}?(?:,?" +
                                  kSep + "*[A-Z]{2}\\b)?(?:,?" + kSep + "*(?:\\d{5}(?:-\\d{4})?|[A-Z]{1,2}\\d[A-Z\\d]?" +
                                  kSep + "\\d[A-Z]{2}))?)?";
  const std::string rcs_city = kCapWord + "(?:(?:" + kSep + "|-)(?:sur|sous|en|lès|le|la|de|" + kCapWord + ")){0,3}";
  const std::string number_intro = "(?:(?:sous" + kSep + "+le" + kSep + "+)?(?:n°|N°|numéro|no\\.?|:)" + kSep + "*)?";
  // Order is priority: RE2 prefers the first alternative that matches, and try_at() only moves
  // down the list from it. Longer or stricter forms therefore precede those they overlap: SIRET
  // before SIREN, IBAN before TVA, French phone numbers before international ones. "FR44 732 829
  // 320" matches the IBAN pattern first, is refused for its length, and is then found as a TVA
  // number.
  return {
      {Kind::Url, R"((?i:https?://|www\.)[^\s\x{00A0}<>"'`\[\]{}|\\^]+)"},
      {Kind::Email,
       R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?)*\.[A-Za-z]{2,24})"},
      {Kind::Iban, "[A-Z]{2}\\d{2}(?:" + s + "[A-Z0-9]{1,4}){2,8}"},
      {Kind::Tva, "FR" + s + "\\d{2}" + s + "\\d{3}" + s + "\\d{3}" + s + "\\d{3}"},
      {Kind::Rcs, "R\\.?C\\.?S\\.?" + kSep + "*:?" + kSep + "*(?:(?:de" + kSep + "+|d['’]))?" + rcs_city + "(?:" + kSep +
                      "|,)*" + number_intro + "(?:[AB]" + kSep + "*)?\\d{3}(?:" + kSep + "|\\.)?\\d{3}(?:" + kSep +
                      "|\\.)?\\d{3}"},
      {Kind::Orias, "(?:ORIAS|Orias)" + kSep + "*" + number_intro + "\\d{2}" + s + "\\d{3}" + s + "\\d{3}"},
      {Kind::Nir, "[1-478]" + s + "\\d{2}" + s + "\\d{2}" + s + "(?:\\d{2}|2[ABab])" + s + "\\d{3}" + s + "\\d{3}" + s +
                      "\\d{2}"},
      {Kind::Siret, "\\d{3}" + s + "\\d{3}" + s + "\\d{3}" + s + "\\d{5}"},
      {Kind::Ipv4, R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})"},
      {Kind::Ipv6, R"((?i:[0-9a-f]{0,4}(?::[0-9a-f]{0,4}){2,7})(?:\.\d{1,3}\.\d{1,3}\.\d{1,3})?)"},
      {Kind::PhoneFr, "(?:(?:\\+|00)33" + kSepDash + "?(?:\\(0\\)" + kSepDash + "?)?|0)[1-9](?:" + kSepDash +
                          "?\\d{2}){4}"},
      {Kind::PhoneIntl, "(?:\\+|00)[1-9]\\d{0,3}(?:" + kSepDash + "?(?:\\(\\d{1,4}\\)|\\d{1,5})){1,6}"},
      {Kind::Siren, "\\d{3}" + s + "\\d{3}" + s + "\\d{3}"},
      {Kind::DateIso, R"(\d{4}-\d{2}-\d{2}(?:[T ]\d{2}:\d{2}(?::\d{2})?)?)"},
      {Kind::DateNumeric, R"(\d{1,2}[/.\-]\d{1,2}[/.\-](?:\d{4}|\d{2}))"},
      {Kind::Address, "\\d{1,4}(?:" + s + "(?:bis|ter|quater|[A-Da-d]))?,?" + kSep + "+" + street_types + kSep + "+" +
                          street_name() + postcode_fr},
      {Kind::Address, "\\d{1,5}[A-Za-z]?" + kSep + "+(?:" + kCapWord + kSep + "+){1,4}" + street_types_en + postcode_en},
      {Kind::DateText, "(?:" + kDaysFr + kSep + "+)?(?:1er|1ᵉʳ|\\d{1,2})" + kSep + "+" + kMonthsFr + "(?:" + kSep +
                           "+\\d{4})?"},
      {Kind::DateText, kMonthsFr + kSep + "+\\d{4}"},
      {Kind::DateText, "(?:" + kDaysEn + ",?" + kSep + "+)?" + kMonthsEn + kSep + "+\\d{1,2}(?:st|nd|rd|th)?(?:,?" +
                           kSep + "+\\d{4})?"},
      {Kind::DateText, "(?:" + kDaysEn + ",?" + kSep + "+)?\\d{1,2}(?:st|nd|rd|th)?" + kSep + "+(?:of" + kSep + "+)?" +
                           kMonthsEn + "(?:,?" + kSep + "+\\d{4})?"},
      {Kind::DateText, kMonthsEnFull + kSep + "+\\d{4}"},
      {Kind::Time, "(?:[01]?\\d|2[0-3])(?:h|H|" + kSep + "h" + kSep + ")(?:[0-5]\\d)?"},
      {Kind::Time, "(?:[01]?\\d|2[0-3]):[0-5]\\d(?::[0-5]\\d)?(?:" + s + kMeridiem + ")?"},
      {Kind::Time, "(?:0?[1-9]|1[0-2])" + s + kMeridiem},
  };
}

// With before set, looks at the character that ends at i, otherwise at the one that starts there.
// Decoding whole code points lets accented letters count; at the edge of the text there is no
// neighbour and the answer is false.
bool is_alnum_at_or_before(std::string_view text, std::size_t i, bool before) {
  if (before) {
    if (i == 0) return false;
    std::size_t start = 0;
    const char32_t c = decode_utf8_before(text, i, start);
    return is_letter(c) || is_digit(c);
  }
  if (i >= text.size()) return false;
  std::size_t j = i;
  const char32_t c = decode_utf8(text, j);
  return is_letter(c) || is_digit(c);
}

bool digit_at(std::string_view text, std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; }

// Kinds whose match is refused when another digit stands beyond an adjoining dot, slash, hyphen or
// comma. A kind added to the enum counts as numeric unless it is listed here.
bool is_numeric(Kind kind) {
  switch (kind) {
    case Kind::Url:
    case Kind::Email:
    case Kind::Rcs:
    case Kind::Orias:
    case Kind::DateText:
    case Kind::Address:
      return false;
    default:
      return true;
  }
}

// Groups of digits go on before or after ("1 125 000 000", "732 829 320 00008"): one longer number.
bool continues_number(std::string_view text, std::size_t start, std::size_t end) {
  // Looks across one plain space only. In "1 125 000 000" a match on the last nine digits has a
  // space and then the 1 before it, so it is part of a longer number.
  const bool after = end + 1 < text.size() && text[end] == ' ' && digit_at(text, end + 1);
  const bool before = start >= 2 && text[start - 1] == ' ' && digit_at(text, start - 2);
  return after || before;
}

// "version 3.2.1.4", "v1.0.0.2": a release number, not an address.
bool after_version_word(std::string_view text, std::size_t start) {
  std::size_t end = start;
  while (end > 0 && text[end - 1] == ' ') --end;
  std::size_t begin = end;
  while (begin > 0 && ((text[begin - 1] | 0x20) >= 'a' && (text[begin - 1] | 0x20) <= 'z')) --begin;
  std::string word(text.substr(begin, end - begin));
  for (char& c : word) c = static_cast<char>(c | 0x20);
  return word == "version" || word == "v" || word == "release" || word == "build" || word == "firmware";
}

// A currency after the number makes it an amount.
bool is_amount(std::string_view text, std::size_t end) {
  std::size_t i = end;
  while (i < text.size() && (text[i] == ' ' || static_cast<unsigned char>(text[i]) == 0xC2)) {
    i += text[i] == ' ' ? 1 : 2;  // space or no-break space (C2 A0)
  }
  const std::string_view rest = text.substr(std::min(i, text.size()));
  for (std::string_view unit : {"€", "euro", "EUR", "$", "dollar", "USD", "£", "livre", "franc", "CHF"}) {
    if (rest.substr(0, unit.size()) == unit) return true;
  }
  return false;
}

int count_digits(std::string_view s) {
  return static_cast<int>(std::count_if(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

std::string digits_only(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

// d1/d2/y: a day and a month in either order (French or American), a plausible year.
bool numeric_date_valid(std::string_view m) {
  int fields[3] = {0, 0, 0};
  int widths[3] = {0, 0, 0};
  char separators[2] = {0, 0};
  int k = 0;
  for (char c : m) {
    if (c >= '0' && c <= '9') {
      fields[k] = fields[k] * 10 + (c - '0');
      ++widths[k];
    } else {
      // Must come before the store: a third separator would write past separators[1] and move k
      // beyond the last field.
      if (k >= 2) return false;
      separators[k++] = c;
    }
  }
  if (k != 2 || separators[0] != separators[1]) return false;
  // A dotted form with a two-digit year needs full widths: "1.2.24" could be a section number and
  // is refused, "01.02.24" is taken.
  if (separators[0] == '.' && widths[2] == 2 && (widths[0] != 2 || widths[1] != 2)) return false;
  const bool day_month = fields[0] >= 1 && fields[0] <= 31 && fields[1] >= 1 && fields[1] <= 12;
  const bool month_day = fields[0] >= 1 && fields[0] <= 12 && fields[1] >= 1 && fields[1] <= 31;
  const bool year_ok = widths[2] == 2 || (fields[2] >= 1800 && fields[2] <= 2199);
  return (day_month || month_day) && year_ok;
}

// The fixed offsets and the unguarded stoi rely on the pattern's dddd-dd-dd shape; a time after
// the date is not looked at.
bool iso_date_valid(std::string_view m) {
  const int year = std::stoi(std::string(m.substr(0, 4)));
  const int month = std::stoi(std::string(m.substr(5, 2)));
  const int day = std::stoi(std::string(m.substr(8, 2)));
  return year >= 1800 && year <= 2199 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool text_date_valid(std::string_view m) {
  // The day, where there is one, is the first number of one or two digits.
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m[i] >= '0' && m[i] <= '9') {
      int day = m[i] - '0';
      if (i + 1 < m.size() && m[i + 1] >= '0' && m[i + 1] <= '9') {
        day = day * 10 + (m[i + 1] - '0');
        // Three digits in a row are no day: in "mars 2024" the first number is the year, which
        // leaves no day to check.
        if (i + 2 < m.size() && m[i + 2] >= '0' && m[i + 2] <= '9') return true;  // a year alone
      }
      return day >= 1 && day <= 31;
    }
  }
  return true;
}

// Where the IBAN's characters (country length) end, following its groups; npos when they do not fit.
std::size_t iban_end(std::string_view text, std::size_t start, std::size_t limit, std::string& compact) {
  // The pattern may run on into capitals or numbers after the IBAN, so this counts characters up
  // to the country's length, 27 for FR, and stops right after the last one. compact receives them
  // without separators for iban_valid().
  compact.clear();
  if (start + 2 > text.size()) return std::string_view::npos;
  const std::size_t wanted = iban_length(text.substr(start, 2));
  if (wanted == 0) return std::string_view::npos;
  std::size_t i = start;
  while (i < limit && compact.size() < wanted) {
    const char c = text[i];
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) {
      compact.push_back(c);
      ++i;
    } else {
      std::size_t j = i;
      decode_utf8(text, j);  // one separator
      i = j;
    }
  }
  return compact.size() == wanted ? i : std::string_view::npos;
}

// After a French postcode the town is the longest run of words that the lists know as one ("Le Mans"),
// else its first word; a CEDEX mention stays with it.
std::size_t french_city_end(std::string_view text, std::size_t start, std::size_t end, const Gazetteers& lists) {
  // Counts digits toward a postcode. A space after exactly two digits does not reset the count, so
  // "75 008" reaches five as "75008" does; any other break starts again. The last five-digit run
  // followed by a space or the end wins, and city points past that space.
  std::size_t digits = 0;
  std::size_t city = std::string_view::npos;
  for (std::size_t i = start; i < end; ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      if (++digits == 5 && (i + 1 >= end || text[i + 1] == ' ')) city = i + 2;
    } else if (text[i] != ' ' || digits != 2) {
      digits = 0;
    }
  }
  // Without a postcode, or with nothing after it, the match keeps its end; an English address
  // ending in a five-digit ZIP code leaves here too.
  if (city == std::string_view::npos || city >= end) return end;
  std::vector<std::size_t> word_ends;
  for (std::size_t i = city; i <= end; ++i) {
    if (i == end || text[i] == ' ') word_ends.push_back(i);
  }
  // Prefixes grow one word at a time and the last known one wins. With "Le Mans Cordialement",
  // "Le" is the default, "Le Mans" replaces it if listed, and the full string changes nothing
  // unless it is listed too.
  std::size_t best = word_ends.front();
  std::string key;
  for (std::size_t w : word_ends) {
    const std::string_view words = text.substr(city, w - city);
    if (words.size() >= 5 && (words.substr(words.size() - 5) == "CEDEX" || words.substr(words.size() - 5) == "Cedex")) {
      best = w;
      continue;
    }
    key.clear();
    append_folded(key, words);
    if (lists.flags(key) & (kCommune | kMajorCommune | kCity)) best = w;
  }
  // "CEDEX 08": its number too.
  if (best + 3 <= end && text.substr(best + 1, 2).find_first_not_of("0123456789") == std::string_view::npos &&
      text.substr(city, best - city).find("EDEX") != std::string_view::npos)
    best = std::min(end, best + 3);
  return best;
}

}  // namespace

// Defined here, where RE2 and RE2::Set are complete types: the unique_ptr members need that to
// destroy what they own.
IdentifierFinder::IdentifierFinder(IdentifierFinder&&) noexcept = default;
IdentifierFinder& IdentifierFinder::operator=(IdentifierFinder&&) noexcept = default;
IdentifierFinder::~IdentifierFinder() = default;

Result<IdentifierFinder> IdentifierFinder::make() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_log_errors(false);
  options.set_max_mem(32 << 20);
  IdentifierFinder finder;
  // Anchored at both ends: an alternative is reported only if it matches the whole piece given to
  // the set.
  finder.which_ = std::make_unique<RE2::Set>(options, RE2::ANCHOR_BOTH);
  std::string combined;
  for (const auto& alternative : alternatives()) {
    if (!combined.empty()) combined += '|';
    combined += "(?:" + alternative.pattern + ")";
    std::string problem;
    // Add() numbers the patterns from 0 in order, which ties a set index to the same index in
    // alone_ and kinds_. All of them must be added before Compile().
    if (finder.which_->Add(alternative.pattern, &problem) < 0) return error("identifier pattern: " + problem);
    auto alone = std::make_unique<RE2>(alternative.pattern, options);
    if (!alone->ok()) return error("identifier pattern does not compile: " + alone->error());
    finder.alone_.push_back(std::move(alone));
    finder.kinds_.push_back(alternative.kind);
  }
  if (!finder.which_->Compile()) return error("identifier patterns do not compile together");
  finder.combined_ = std::make_unique<RE2>(combined, options);
  if (!finder.combined_->ok()) return error("identifier pattern does not compile: " + finder.combined_->error());
  return finder;
}

// Narrows its own copies of start and end and writes them to found last. When it returns false,
// found may already be overwritten and must not be used.
bool IdentifierFinder::accept(Kind kind, std::string_view text, std::size_t start, std::size_t end,
                              const Gazetteers& lists, Candidate& found) const {
  // No datum ends on punctuation or space ("St.", "14 h ", "Jan.").
  if (kind != Kind::Url) {
    while (end > start && (text[end - 1] == '.' || text[end - 1] == ',' || text[end - 1] == ' ' ||
                           text[end - 1] == '\n' || text[end - 1] == ':' || text[end - 1] == '-'))
      --end;
  }
  if (end <= start) return false;
  // An address's last words may have run into the next token ("London NW" before "1 6XE"): drop them.
  if (kind == Kind::Address) {
    while (is_alnum_at_or_before(text, end, false)) {
      const std::size_t space = text.rfind(' ', end - 1);
      if (space == std::string_view::npos || space <= start) return false;
      end = space;
      while (end > start && (text[end - 1] == ',' || text[end - 1] == ' ')) --end;
    }
  }
  // A number is whole: not glued to letters or digits, not one piece of a longer dotted or dashed number.
  if (kind != Kind::Email && kind != Kind::Url) {
    if (is_alnum_at_or_before(text, start, true)) return false;
    if (is_alnum_at_or_before(text, end, false)) return false;
    if (is_numeric(kind)) {
      // In "1.192.168.0.1" an IPv4 match starting at 192 is refused because "1." stands before it,
      // and one starting at the first 1 because ".1" follows. A full stop with no digit after it
      // does not count.
      if (start >= 2 && (text[start - 1] == '.' || text[start - 1] == '/' || text[start - 1] == '-' ||
                         text[start - 1] == ',' || text[start - 1] == '+') &&
          digit_at(text, start - 2))
        return false;
      if (end + 1 < text.size() && (text[end] == '.' || text[end] == '/' || text[end] == '-' || text[end] == ',') &&
          digit_at(text, end + 1))
        return false;
    }
  }
  // A view of the trimmed match. The cases below may move start or end afterwards, and m does not
  // follow unless it is set again.
  std::string_view m = text.substr(start, end - start);
  found = Candidate{start, end, EntityType::Personne, false};
  switch (kind) {
    case Kind::Url: {
      // Trailing punctuation belongs to the sentence; a closing bracket only when the URL opened one.
      while (end > start) {
        const char c = text[end - 1];
        if (c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == '*' || c == '_') {
          --end;
        } else if (c == ')') {
          m = text.substr(start, end - start);
          // In "a_(b))" one bracket opens and two close, so the last goes; then the counts are
          // equal and the loop stops.
          if (std::count(m.begin(), m.end(), '(') >= std::count(m.begin(), m.end(), ')')) break;
          --end;
        } else {
          break;
        }
      }
      m = text.substr(start, end - start);
      const std::size_t scheme = m.find("://");
      const std::size_t host = scheme == std::string_view::npos ? 4 : scheme + 3;
      if (m.size() < host + 4 || m.substr(host).find('.') == std::string_view::npos) return false;
      found.type = EntityType::Url;
      break;
    }
    case Kind::Email:
      while (start < end && text[start] == '.') ++start;
      if (start == end || text[start] == '@') return false;
      found.type = EntityType::Email;
      break;
    case Kind::Iban: {
      std::string compact;
      const std::size_t iban_stop = iban_end(text, start, end, compact);
      if (iban_stop == std::string_view::npos || !iban_valid(compact)) return false;
      end = iban_stop;
      // The neighbour test above looked at the pattern's end. end has moved since, so the test is
      // repeated: one more letter or digit means the number is longer than its country allows.
      if (is_alnum_at_or_before(text, end, false)) return false;
      found.type = EntityType::Iban;
      found.validated = true;
      break;
    }
    case Kind::Tva:
      if (!tva_valid(compact_alnum(m))) return false;
      found.type = EntityType::Tva;
      found.validated = true;
      break;
    case Kind::Rcs: {
      const std::string digits = digits_only(m);
      // The SIREN is the last nine digits; the candidate still covers the whole mention, as in
      // "RCS Paris B 732 829 320".
      if (digits.size() < 9 || !siren_valid(std::string_view(digits).substr(digits.size() - 9))) return false;
      found.type = EntityType::Rcs;
      found.validated = true;
      break;
    }
    case Kind::Orias: {
      // The registration number alone: ORIAS and "n°" introduce it.
      std::size_t digits = 0;
      std::size_t first = end;
      // Walks back from the end until eight digits are passed, separators included, so the
      // candidate starts at the number's first digit. No check rule is applied, so validated stays
      // false.
      while (first > start && digits < 8) {
        --first;
        if (text[first] >= '0' && text[first] <= '9') ++digits;
      }
      start = first;
      found.type = EntityType::Orias;
      break;
    }
    case Kind::Nir:
      if (!nir_valid(compact_alnum(m))) return false;
      found.type = EntityType::Nir;
      found.validated = true;
      break;
    case Kind::Siret:
      if (!siret_valid(digits_only(m)) || continues_number(text, start, end) || is_amount(text, end)) return false;
      found.type = EntityType::Siret;
      found.validated = true;
      break;
    case Kind::Siren:
      // Also reached after a refused SIRET, whose first nine digits match here; continues_number()
      // keeps "732 829 320 00008" from being reported as a SIREN.
      if (!siren_valid(digits_only(m)) || continues_number(text, start, end) || is_amount(text, end)) return false;
      found.type = EntityType::Siren;
      found.validated = true;
      break;
    case Kind::Ipv4:
      if (!ipv4_valid(m) || after_version_word(text, start)) return false;
      found.type = EntityType::AdresseIp;
      found.validated = true;
      break;
    case Kind::Ipv6: {
      const auto colons = std::count(m.begin(), m.end(), ':');
      const auto hex = std::count_if(m.begin(), m.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
      // The pattern is loose enough to match the time "10:20:30"; ipv6_valid() refuses it, and
      // try_at() goes on to the Time alternative.
      if (colons < 2 || hex < 2 || !ipv6_valid(m)) return false;
      found.type = EntityType::AdresseIp;
      found.validated = true;
      break;
    }
    case Kind::PhoneFr:
      found.type = EntityType::Telephone;
      break;
    case Kind::PhoneIntl: {
      const std::string digits = digits_only(m);
      // digits_only() has dropped the "+", and a "00" prefix is cut here, so both forms start with
      // the country code. 33 is left to the French pattern, and 8 to 15 digits must remain,
      // country code included.
      const std::string_view national = m.substr(0, 2) == "00" ? std::string_view(digits).substr(2) : digits;
      if (national.substr(0, 2) == "33" || national.size() < 8 || national.size() > 15) return false;
      found.type = EntityType::Telephone;
      break;
    }
    case Kind::DateIso:
      if (!iso_date_valid(m)) return false;
      found.type = EntityType::DateTime;
      break;
    case Kind::DateNumeric:
      if (!numeric_date_valid(m)) return false;
      found.type = EntityType::DateTime;
      break;
    case Kind::DateText:
      if (!text_date_valid(m)) return false;
      found.type = EntityType::DateTime;
      break;
    case Kind::Time:
      found.type = EntityType::DateTime;
      break;
    case Kind::Address:
      end = french_city_end(text, start, end, lists);
      found.type = EntityType::Adresse;
      break;
  }
  found.start = start;
  found.end = end;
  return count_digits(m) > 0 || kind == Kind::Url || kind == Kind::Email;
}

namespace {

bool ascii_alnum(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
}
bool ascii_upper(unsigned char b) { return b >= 'A' && b <= 'Z'; }
bool ascii_digit(unsigned char b) { return b >= '0' && b <= '9'; }

// Letters that open a weekday or month name, French or English (a date may start there).
bool opens_date_word(unsigned char b) {
  switch (b | 0x20) {
    case 'j': case 'f': case 'm': case 'a': case 's': case 'o': case 'n': case 'd': case 'l': case 'v':
    case 't': case 'w':
      return true;
    default:
      return false;
  }
}

// Must accept the same characters as the part before the @ in the e-mail pattern, since find()
// walks back over them to the start.
bool email_local_char(unsigned char b) {
  return ascii_alnum(b) || b == '.' || b == '_' || b == '%' || b == '+' || b == '-';
}

}  // namespace

// One run of the combined pattern rules out all alternatives at once. Only after a match is the
// winner looked up, and on refusal the later ones are run one by one.
bool IdentifierFinder::try_at(std::string_view text, std::size_t start, const Gazetteers& lists,
                              Candidate& found) const {
  // A window keeps a runaway match short; no datum is anywhere near this long.
  constexpr std::size_t kWindow = 2048;
  const re2::StringPiece whole(text.data(), text.size());
  const std::size_t limit = std::min(text.size(), start + kWindow);
  re2::StringPiece match;
  if (!combined_->Match(whole, start, limit, RE2::ANCHOR_START, &match, 1)) return false;
  // The alternative that won is the first one matching exactly this piece.
  thread_local std::vector<int> matching;
  // The buffer outlives the call and belongs to the thread, so concurrent callers of this const
  // method do not share it.
  matching.clear();
  which_->Match(match, &matching);
  // The smallest index is taken because list order is priority. If the set names none, the walk
  // starts at index 0.
  const std::size_t alternative =
      matching.empty() ? 0 : static_cast<std::size_t>(*std::min_element(matching.begin(), matching.end()));
  for (std::size_t k = alternative; k < kinds_.size(); ++k) {
    std::size_t end = start + match.size();
    if (k != alternative) {
      re2::StringPiece alone;
      // A later alternative is matched anew, as its length may differ from the winner's: SIREN
      // stops five digits before SIRET.
      if (!alone_[k]->Match(whole, start, limit, RE2::ANCHOR_START, &alone, 1)) continue;
      end = start + alone.size();
    }
    if (accept(kinds_[k], text, start, end, lists, found)) return true;
  }
  return false;
}

// Goes through the bytes once, by runs of ASCII letters and digits, and calls attempt where a
// datum can open. after_word records whether the last character was a letter or digit, so that
// these attempts do not start inside a word.
void IdentifierFinder::find(std::string_view text, const Gazetteers& lists, std::vector<Candidate>& out) const {
  // Every datum starts at a digit, a '+', a word that may open one (IBAN, TVA, RCS, ORIAS, a URL, a
  // date's month or weekday) or the name before the @ of an e-mail address: only there is the pattern tried.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool after_word = false;  // the code point before i is a letter or digit
  std::size_t resume = 0;   // nothing starts before the end of the last finding
  auto attempt = [&](std::size_t start) {
    if (start < resume) return;
    Candidate found;
    if (try_at(text, start, lists, found)) {
      out.push_back(found);
      // The scan does not jump: it goes on through the finding, and attempts that start before its
      // end are ignored.
      resume = found.end;
    }
  };
  while (i < n) {
    const unsigned char b = bytes[i];
    // Decoded only to update after_word: in "é12" the digits belong to a word and start nothing.
    if (b >= 0x80) {
      std::size_t next = i;
      const char32_t c = decode_utf8(text, next);
      after_word = is_letter(c) || is_digit(c);
      i = next;
      continue;
    }
    if (!ascii_alnum(b)) {
      if (b == '+' && i + 1 < n && ascii_digit(bytes[i + 1]) && !after_word) attempt(i);
      if (b == ':' && i + 2 < n && bytes[i + 1] == ':' && std::isxdigit(bytes[i + 2]) && !after_word) attempt(i);
      // An e-mail address shows itself only at the @, so its start is found by walking back. That
      // start lies behind the scan, and the resume test in attempt keeps it out of an earlier
      // finding.
      if (b == '@' && i > 0 && email_local_char(bytes[i - 1])) {
        std::size_t local = i;
        while (local > 0 && email_local_char(bytes[local - 1])) --local;
        if (local < i) attempt(local);
      }
      after_word = false;
      ++i;
      continue;
    }
    // Only reached after a non-ASCII letter or digit, as ASCII runs are skipped whole: the "tage"
    // of "Étage" is no new word.
    if (after_word) {
      ++i;
      continue;
    }
    // A word or number starts at i.
    std::size_t end = i;
    while (end < n && ascii_alnum(bytes[end])) ++end;
    if (ascii_digit(b)) {
      attempt(i);
    } else {
      const std::size_t length = end - i;
      // Two capitals, then a digit or the end of the run ("FR76", "FR 44"). The length tests come
      // first so that the bytes read lie within the run.
      const bool iban_or_tva = length >= 2 && ascii_upper(b) && ascii_upper(bytes[i + 1]) &&
                               (length == 2 || ascii_digit(bytes[i + 2]));
      const bool registry = (b == 'R' && (text.substr(i, 3) == "RCS" || text.substr(i, 4) == "R.C.")) ||
                            ((b == 'O') && (text.substr(i, 5) == "ORIAS" || text.substr(i, 5) == "Orias"));
      const bool web = ((b | 0x20) == 'h' && (text.substr(i, 4) == "http" || text.substr(i, 4) == "HTTP")) ||
                       ((b | 0x20) == 'w' && (text.substr(i, 4) == "www." || text.substr(i, 4) == "WWW."));
      bool date_word = false;
      // Three to nine letters span "mai" to "septembre" and "Wednesday". This only spares the cost
      // of trying the pattern at ordinary words; the pattern and text_date_valid() still decide.
      if (!iban_or_tva && !registry && !web && opens_date_word(b) && length >= 3 && length <= 9) {
        // A month or weekday name comes before a number or another such name ("mars 2024", "Monday, May 3").
        std::size_t k = end;
        while (k < n && (bytes[k] == ' ' || bytes[k] == ',' || bytes[k] == '.')) ++k;
        if (k < n && ascii_digit(bytes[k])) {
          date_word = true;
        } else if (k < n && k > end && ascii_alnum(bytes[k])) {
          std::size_t w = k;
          while (w < n && ascii_alnum(bytes[w])) ++w;
          while (w < n && (bytes[w] == ' ' || bytes[w] == ',')) ++w;
          // In "Monday, May 3", k is at "May" and w lands on the 3.
          date_word = w < n && ascii_digit(bytes[w]);
        } else if (k + 1 < n && bytes[k] == 0xC2 && bytes[k + 1] == 0xA0) {
          date_word = true;
        }
        // Months with accents ("février", "août", "décembre") run on past the ASCII letters.
        if (!date_word && end < n && bytes[end] >= 0x80) date_word = true;
      }
      // An IPv6 address may open with letters ("fe80::1").
      const bool hex_group = length <= 4 && end < n && bytes[end] == ':' &&
                             std::all_of(bytes + i, bytes + end, [](unsigned char x) { return std::isxdigit(x) != 0; });
      if (iban_or_tva || registry || web || date_word || hex_group) attempt(i);
    }
    after_word = true;
    i = end;
  }
}

}  // namespace brisel::detect
