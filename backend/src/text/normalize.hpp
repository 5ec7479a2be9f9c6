// Matching texts the way people read them: case, accents and spacing do not make another entity.
#pragma once

#include <string>
#include <string_view>

namespace brisel::text {

// The key under which an original text is matched within a session: NFKD, marks removed, case
// folded, runs of white space (and no-break spaces) collapsed to one space, trimmed.
std::string match_key(std::string_view utf8);

// True when the text holds valid UTF-8 only.
bool is_valid_utf8(std::string_view bytes);

}  // namespace brisel::text
