/*
 * Folds a document's text once into a searchable string and keeps, for each folded byte, the range
 * it came from, so that a plain substring search can be turned back into byte ranges of the
 * Markdown. The constructor fills folded_ and its three parallel arrays, and find() only reads
 * them, so a key must be folded by the same rule to match. Offsets go back in two steps: folded
 * byte to view byte, then view byte to Markdown byte through source_offset. The token functions
 * share the code point readers but work on the text as given, unfolded.
 */
#include "store/term_match.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <unordered_map>

namespace brisel::store {

namespace {

// The same white space and apostrophes as the match keys (text/normalize.cpp).
bool is_space(UChar32 c) { return u_isUWhiteSpace(c) || c == 0x200B || c == 0xFEFF; }

bool is_apostrophe(UChar32 c) {
  return c == 0x2019 || c == 0x2018 || c == 0x02BC || c == 0x02B9 || c == 0x2032 || c == 0xFF07;
}

bool is_mark(UChar32 c) {
  auto type = u_charType(c);
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// Characters that continue a word: a match may not stop next to one.
bool is_word(UChar32 c) {
  return u_isalnum(c) || c == '_' || c == '-' || c == 0x2010 || c == 0x2011 || is_mark(c);
}

// One code point as the match key folds it (NFKD, case folded, NFKD again, marks dropped), white
// space written as one ' '. Folding code point by code point gives what folding the whole text gives:
// decomposition and case folding act on single code points, and the marks that reordering would
// move are dropped anyway.
const std::string& fold_code_point(UChar32 c) {
  // Each thread has its own cache, so no lock is needed, and a returned reference stays valid
  // because an unordered_map does not move its elements when it grows. An empty string is a real
  // result: it is what a lone combining mark folds to.
  thread_local std::unordered_map<UChar32, std::string> cache;
  auto [it, inserted] = cache.try_emplace(c);
  if (!inserted) return it->second;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  icu::UnicodeString text(c);
  if (U_SUCCESS(status)) {
    icu::UnicodeString decomposed = nfkd->normalize(text, status);
    decomposed.foldCase();
    decomposed = nfkd->normalize(decomposed, status);
    if (U_SUCCESS(status)) text = decomposed;
  }
  // U+00E9 decomposes to "e" and U+0301, and the mark is dropped, which leaves "e". One code point
  // can also give several: the ligature U+FB01 becomes "fi".
  icu::UnicodeString out;
  for (int32_t i = 0; i < text.length();) {
    UChar32 d = text.char32At(i);
    i += U16_LENGTH(d);
    if (is_mark(d)) continue;
    if (is_space(d)) d = ' ';
    out.append(is_apostrophe(d) ? static_cast<UChar32>('\'') : d);
  }
  out.toUTF8String(it->second);
  return it->second;
}

// Needs at < text.size(). Ill-formed bytes read as U+FFFD, which is neither letter nor space, and
// `next` still moves forward, so loops over broken text end.
UChar32 code_point_at(std::string_view text, std::size_t at, std::size_t& next) {
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
  next = static_cast<std::size_t>(i);
  return c < 0 ? 0xFFFD : c;
}

// Needs at > 0; callers test that first.
UChar32 code_point_before(std::string_view text, std::size_t at) {
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  U8_PREV(text.data(), 0, i, c);
  return c < 0 ? 0xFFFD : c;
}

}  // namespace

TermFinder::TermFinder(std::string_view markdown) : view_(text::detection_view(markdown)) {
  const std::string& view = view_.text;
  folded_.reserve(view.size());
  from_start_.reserve(view.size());
  from_end_.reserve(view.size());
  first_of_code_point_.reserve(view.size());
  auto emit = [&](char byte, std::size_t start, std::size_t end, bool first) {
    // A dropped space adds nothing to any of the arrays, so they stay the same length as folded_.
    // Leading spaces vanish, and a kept space maps to the first one of its run.
    if (byte == ' ' && (folded_.empty() || folded_.back() == ' ')) return;  // runs of space are one
    folded_ += byte;
    from_start_.push_back(static_cast<std::uint32_t>(start));
    from_end_.push_back(static_cast<std::uint32_t>(end));
    first_of_code_point_.push_back(first);
  };
  for (std::size_t i = 0; i < view.size();) {
    std::size_t next = i + 1;
    auto byte = static_cast<unsigned char>(view[i]);
    if (byte < 0x80) {
      bool space = byte == ' ' || (byte >= '\t' && byte <= '\r');
      emit(space ? ' ' : static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte), i, next, true);
    } else {
      const std::string& fold = fold_code_point(code_point_at(view, i, next));
      bool first = true;
      for (char b : fold) {
        std::size_t before = folded_.size();
        emit(b, i, next, first);
        // When emit drops a leading space of the fold, the flag waits for the next byte that is
        // kept.
        if (folded_.size() > before) first = false;
      }
    }
    i = next;
  }
}

std::vector<TextRange> TermFinder::find(std::string_view key) const {
  std::vector<TextRange> found;
  if (key.empty()) return found;
  const std::string& view = view_.text;
  for (std::size_t at = folded_.find(key); at != std::string::npos; at = folded_.find(key, at + 1)) {
    std::size_t last = at + key.size() - 1;
    // A match must begin and end at code point borders: the key "i" is refused inside the "fi"
    // that U+FB01 folds to, since its byte is not the first of that code point.
    if (!first_of_code_point_[at] || (last + 1 < folded_.size() && !first_of_code_point_[last + 1])) continue;
    std::size_t start = from_start_[at];
    std::size_t end = from_end_[last];
    // Marks fold to nothing, so the range found so far ends before them: for "e" followed by
    // U+0301 it stops after the "e", and the loop takes in the mark's two bytes.
    std::size_t next = end;
    while (end < view.size() && is_mark(code_point_at(view, end, next))) end = next;

    std::size_t ignored;
    // Each end is tested only if the match itself has a word character there, so a key ending in
    // '.' may be followed directly by a letter.
    bool word_first = is_word(code_point_at(view, start, ignored));
    bool word_last = is_word(code_point_at(view, from_start_[last], ignored));
    if (word_first && start > 0 && is_word(code_point_before(view, start))) continue;
    if (word_last && end < view.size() && is_word(code_point_at(view, end, ignored))) continue;

    // `end` can equal view.size(), so source_offset must have an entry for the end of the view as
    // well.
    found.push_back(TextRange{view_.source_offset[start], view_.source_offset[end]});
    at = last;  // the next match starts after this one
  }
  return found;
}

// Unlike is_word(), this leaves out '-', so a hyphen ends a token.
bool is_token_char(UChar32 c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  // A combining mark belongs to the letter before it.
  return u_isalnum(c) || u_charType(c) == U_NON_SPACING_MARK;
}

// After "A_1" in "A_1_2" the underscore is skipped and '2' carries the token on; in "A_1_." the
// '.' ends it.
bool token_goes_on_after(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] == '_') ++at;
  if (at == text.size()) return false;
  std::size_t ignored;
  return is_token_char(code_point_at(text, at, ignored));
}

bool token_runs_into(std::string_view text, std::size_t at) {
  while (at > 0 && text[at - 1] == '_') --at;
  if (at == 0) return false;
  return is_token_char(code_point_before(text, at));
}

bool stands_as_token(std::string_view text, std::size_t start, std::size_t end) {
  if (start >= end) return false;
  std::size_t ignored;
  if (is_token_char(code_point_at(text, start, ignored)) && token_runs_into(text, start)) return false;
  if (is_token_char(code_point_before(text, end)) && token_goes_on_after(text, end)) return false;
  return true;
}

// The result points into the argument's memory and must not outlive it.
std::string_view trim_blank(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

bool has_letter_or_digit(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t next;
    if (u_isalnum(code_point_at(utf8, i, next))) return true;
    i = next;
  }
  return false;
}

}  // namespace brisel::store
