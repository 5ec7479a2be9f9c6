// Session search: every processed document of a session, in the text the reviewer reads (the originals)
// or in the anonymized text, without regard to case or accents. Matches come with their line and a
// short snippet of it; offsets are UTF-16 code units, as the page slices JavaScript strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

// A snippet holds at most about this many characters of its line.
inline constexpr std::size_t kSnippetChars = 120;

struct Snippet {
  std::string text;
  std::size_t match_offset = 0;  // UTF-16 code units
  std::size_t match_length = 0;  // UTF-16 code units
};

// The part of `line` around the byte range [match_start, match_end): the whole line (blanks at its
// ends trimmed) when it is short enough, else as much context on both sides as fits, cut where words
// end, with "…" where the line goes on.
Snippet snippet_around(std::string_view line, std::size_t match_start, std::size_t match_end,
                       std::size_t max_chars = kSnippetChars);

struct SearchMatch {
  std::size_t line_number = 0;  // from 1
  Snippet snippet;
};

struct TextMatches {
  std::size_t count = 0;              // every match
  std::vector<SearchMatch> listed;    // the first ones, up to the limit
};

// A query folded once: lower case, accents and marks removed, typographic apostrophes and no-break
// spaces made plain. Matches are found line by line, left to right, without overlapping.
class TextSearch {
 public:
  explicit TextSearch(std::string_view query);
  // A query of blanks only finds nothing.
  bool empty() const { return folded_query_.empty(); }
  TextMatches find(std::string_view text, std::size_t max_listed) const;

 private:
  std::string folded_query_;
};

// At most this many matches per document are listed; all are counted.
inline constexpr std::size_t kMaxListedMatches = 500;

enum class SearchView { Review, Anonymized };

struct DocumentMatches {
  std::string document_id;
  std::string filename;
  TextMatches matches;
};

// The session's processed documents that hold the query, in upload order.
Result<std::vector<DocumentMatches>> search_session(Connection& db, const std::string& session_id,
                                                    const TextSearch& search, SearchView view,
                                                    std::size_t max_listed = kMaxListedMatches);

}  // namespace brisel::store
