/*
 * Finds a folded query in the processed documents of a session and cuts a short snippet around the
 * matches it lists. search_session reads the texts in one snapshot, derives the anonymized text
 * when that view is asked for, removes Markdown escapes and hands the result to TextSearch::find.
 * There each line is folded like the query, and matches in the folded bytes are mapped back to
 * byte ranges of the line, from which snippet_around builds the text. Positions stay UTF-8 byte
 * offsets until that last step turns them into UTF-16 units.
 */
#include "store/search.hpp"

#include <unicode/uchar.h>

#include "detect/text_fold.hpp"
#include "store/anonymize.hpp"
#include "store/entities.hpp"
#include "store/session_reads.hpp"
#include "text/markdown.hpp"
#include "text/normalize.hpp"
#include "text/offsets.hpp"

namespace brisel::store {

namespace {

constexpr std::string_view kEllipsis = "…";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// No nonspacing mark lies below U+0300, so the comparison spares the ICU lookup for the Latin
// letters there.
bool is_combining_mark(char32_t c) { return c >= 0x300 && u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK; }

std::size_t code_point_length(std::string_view text, std::size_t at) {
  // A length of 0 counts as one byte, so that loops stepping by this length still advance over
  // malformed text.
  std::size_t length = text::utf8_sequence_at(text, at);
  return length == 0 ? 1 : length;
}

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é", stored as C3 A9,
  // counts once.
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

std::size_t forward(std::string_view text, std::size_t at, std::size_t count, std::size_t limit) {
  for (; count > 0 && at < limit; --count) at += code_point_length(text, at);
  return std::min(at, limit);
}

std::size_t backward(std::string_view text, std::size_t at, std::size_t count, std::size_t limit) {
  for (; count > 0 && at > limit; --count) {
    // Goes back one byte, then over continuation bytes to the lead byte, so that a snippet does
    // not start inside a code point.
    --at;
    while (at > limit && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  }
  return at;
}

// The folded form of a line and, when `source` is given, for each of its bytes the line byte of the
// code point it came from (only needed for lines that match).
void fold_line(std::string_view line, std::string& folded, std::vector<std::uint32_t>* source) {
  folded.clear();
  if (source) source->clear();
  for (std::size_t i = 0; i < line.size();) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte < 0x80) {
      folded.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : static_cast<char>(byte));
      if (source) source->push_back(static_cast<std::uint32_t>(i));
      ++i;
      continue;
    }
    std::size_t next = i;
    const char32_t c = detect::decode_utf8(line, next);
    if (!is_combining_mark(c)) {  // accents written as marks fold away like precomposed ones
      // One code point may fold to several bytes or to none, so its start is recorded once per
      // byte added, which keeps `source` as long as `folded`. For "Éa" the folded "ea" gets the
      // sources 0 and 2, since É takes two bytes.
      std::size_t before = folded.size();
      detect::append_folded(folded, line.substr(i, next - i));
      if (source) source->insert(source->end(), folded.size() - before, static_cast<std::uint32_t>(i));
    }
    i = next;
  }
}

// The end of the code point that holds line[at], with the marks that follow it.
std::size_t end_of_character(std::string_view line, std::size_t at) {
  // fold_line leaves no folded byte for a mark, so the range is widened here to take it in: in
  // "cafe" followed by U+0301 the last letter is byte 3, and the end moves from 4 to 6.
  std::size_t end = at + code_point_length(line, at);
  while (end < line.size()) {
    std::size_t next = end;
    if (!is_combining_mark(detect::decode_utf8(line, next))) break;
    end = next;
  }
  return end;
}

// The session's entities with only what deriving the anonymized text reads (pseudonym, in clear):
// a session may hold tens of thousands, and the search reads them on every keystroke.
Status load_pseudonyms(Connection& db, const std::string& session_id, std::unordered_map<std::int64_t, EntityRecord>& entities) {
  auto stmt = db.prepare("SELECT id, pseudonym, is_deanonymized FROM entities WHERE session_id = ?1");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, session_id);
  while (stmt->step()) {
    EntityRecord entity;
    entity.id = stmt->integer(0);
    entity.pseudonym = stmt->text(1);
    entity.is_deanonymized = stmt->integer(2) != 0;
    entities.emplace(entity.id, std::move(entity));
  }
  // The loop also ends when a step fails, so the status tells a complete map from a partial one.
  return stmt->status();
}

}  // namespace

Snippet snippet_around(std::string_view line, std::size_t match_start, std::size_t match_end, std::size_t max_chars) {
  // Trimming stops at the match, so blanks that belong to the match itself stay.
  std::size_t first = 0, last = line.size();
  while (first < match_start && is_blank(line[first])) ++first;
  while (last > match_end && is_blank(line[last - 1])) --last;

  std::size_t start = first, end = last;
  if (code_points(line.substr(first, last - first)) > max_chars) {
    const std::size_t match_chars = code_points(line.substr(match_start, match_end - match_start));
    const std::size_t budget = max_chars > match_chars + 2 ? max_chars - match_chars - 2 : 0;  // 2: the ellipses
    const std::size_t before = code_points(line.substr(first, match_start - first));
    const std::size_t after = code_points(line.substr(match_end, last - match_end));
    // The left side is first granted at most half the budget, the right takes what it can of the
    // rest, and the left then gets what the right could not use. With 120 characters and a match
    // of 10 the budget is 108: 160 before and 30 after give 78 and 30, while 20 before and 170
    // after give 20 and 88.
    std::size_t right = std::min(after, budget - std::min(before, budget / 2));
    std::size_t left = std::min(before, budget - right);
    start = backward(line, match_start, left, first);
    end = forward(line, match_end, right, last);
    // Whole words only: drop the word cut in two, unless it is all there is before the match.
    if (start > first && !is_blank(line[start - 1])) {
      std::size_t blank = line.substr(start, match_start - start).find_first_of(" \t");
      if (blank != std::string_view::npos) start += blank;
    }
    while (start < match_start && is_blank(line[start])) ++start;
    if (end < last && !is_blank(line[end])) {
      // With no blank between the match and the cut, the shortened word stays.
      std::size_t blank = line.substr(match_end, end - match_end).find_last_of(" \t");
      if (blank != std::string_view::npos) end = match_end + blank;
    }
    while (end > match_end && is_blank(line[end - 1])) --end;
  }

  Snippet out;
  if (start > first) out.text += kEllipsis;
  // At this point out.text holds at most the leading ellipsis, which adds one UTF-16 unit to the
  // offset, so this must run before the line's text is appended.
  out.match_offset = text::utf16_length(out.text) + text::utf16_length(line.substr(start, match_start - start));
  out.match_length = text::utf16_length(line.substr(match_start, match_end - match_start));
  out.text.append(line.substr(start, end - start));
  if (end < last) out.text += kEllipsis;
  return out;
}

TextSearch::TextSearch(std::string_view query) {
  fold_line(query, folded_query_, nullptr);
  if (folded_query_.find_first_not_of(" \t\r\n") == std::string::npos) folded_query_.clear();
}

TextMatches TextSearch::find(std::string_view text, std::size_t max_listed) const {
  TextMatches out;
  // An empty needle would be found at every position and the loop below would never move on.
  if (folded_query_.empty()) return out;
  std::string folded;
  std::vector<std::uint32_t> source;
  std::size_t line_number = 0;
  // The bound includes text.size(), so the empty line after a final newline is visited too; the
  // break at the end of the body stops the loop.
  for (std::size_t line_start = 0; line_start <= text.size();) {
    ++line_number;
    std::size_t newline = text.find('\n', line_start);
    std::size_t line_end = newline == std::string_view::npos ? text.size() : newline;
    std::string_view line = text.substr(line_start, line_end - line_start);
    fold_line(line, folded, nullptr);
    if (folded.find(folded_query_) != std::string::npos) {
      fold_line(line, folded, &source);
      // Resuming after the whole match means that "aa" counts twice in "aaaa", not three times.
      for (std::size_t at = folded.find(folded_query_); at != std::string::npos;
           at = folded.find(folded_query_, at + folded_query_.size())) {
        ++out.count;
        if (out.listed.size() >= max_listed) continue;
        std::size_t start = source[at];
        // Looks up the last folded byte of the match, because `source` knows where code points
        // start but not where they end.
        std::size_t end = end_of_character(line, source[at + folded_query_.size() - 1]);
        out.listed.push_back(SearchMatch{line_number, snippet_around(line, start, end)});
      }
    }
    if (newline == std::string_view::npos) break;
    line_start = newline + 1;
  }
  return out;
}

Result<std::vector<DocumentMatches>> search_session(Connection& db, const std::string& session_id,
                                                    const TextSearch& search, SearchView view, std::size_t max_listed) {
  std::vector<DocumentMatches> out;
  if (search.empty()) return out;
  // Texts, entities and occurrences come from separate statements. Occurrences are byte ranges of
  // the original text, so a write between the reads could leave them pointing at the wrong bytes.
  auto snapshot = ReadSnapshot::begin(db);
  if (!snapshot) return brisel::error(snapshot.error());
  auto documents = session_document_texts(db, session_id);
  if (!documents) return brisel::error(documents.error());
  std::unordered_map<std::int64_t, EntityRecord> entities;
  if (view == SearchView::Anonymized)
    if (auto st = load_pseudonyms(db, session_id, entities); !st) return brisel::error(st.error());
  for (const auto& document : *documents) {
    if (document.document.status != "done") continue;
    std::string markdown;
    if (view == SearchView::Anonymized) {
      auto occurrences = document_occurrences(db, document.document.id);
      if (!occurrences) return brisel::error(occurrences.error());
      markdown = anonymize(document.original_md, *occurrences, entities).markdown;
    }
    // The text as read: Markdown escapes are not part of what the reviewer sees.
    const std::string reading = text::unescape_markdown(view == SearchView::Anonymized ? markdown : document.original_md);
    // Line numbers and snippets refer to the unescaped text, not to the stored Markdown.
    TextMatches matches = search.find(reading, max_listed);
    if (matches.count > 0) out.push_back({document.document.id, document.document.filename, std::move(matches)});
  }
  return out;
}

}  // namespace brisel::store
