// The request target ("/api/sessions/a%20b?x=1+2") taken apart: the path, its segments and the query.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace brisel::http {

// "%41" is "A"; a "%" not followed by two hex digits stays as it is. With `plus_is_space`
// (query strings), "+" is a space.
std::string percent_decode(std::string_view text, bool plus_is_space = false);

// "a=1&b=x+y&a=2" → {a: 2, b: "x y"}: decoded, the last of a repeated name wins.
std::map<std::string, std::string> parse_query(std::string_view query);

// The segments of a path: "/a%2Fb/c" → {"a/b", "c"}, split first and decoded after when `decode`.
// "/" gives one empty segment, like "/x/" ends with one.
std::vector<std::string> path_segments(std::string_view path, bool decode);

// Fills path (decoded), raw_path and query from the target of the request line.
void set_target(Request& request, std::string_view target);

}  // namespace brisel::http
