// Matching texts the way people read them: case, accents and spacing do not make another entity.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brisel::text {

// The key under which an original text is matched within a session: NFKD, marks removed, case
// folded, runs of white space (and no-break spaces) collapsed to one space, trimmed.
std::string match_key(std::string_view utf8);

// True when the text holds valid UTF-8 only.
bool is_valid_utf8(std::string_view bytes);

// Length of the valid UTF-8 sequence that starts at text[at], or 0 when none does there.
std::size_t utf8_sequence_at(std::string_view text, std::size_t at);

// The text with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view text);

}  // namespace brisel::text
