// Whether the words around a run of tokens read as French or as English, by their function words. The
// name rules need it where the two languages write capitals differently: French gives capitals only to
// a name's words ("Jean Martin, notre conseiller"), English to a thing's name too ("Rose Garden ward").
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "detect/tokens.hpp"

namespace brisel::detect {

// True when some twenty words either side of tokens[first..last], within their paragraph, hold more
// French function words than English ones.
bool reads_french(std::string_view text, const std::vector<Token>& tokens, std::size_t first, std::size_t last);

}  // namespace brisel::detect
