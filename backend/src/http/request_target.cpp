/*
 * Splits a request target into path and query and decodes both. The order is the same throughout:
 * separators are looked for in the encoded text and each piece is decoded afterwards, so an
 * encoded "/", "?", "&" or "=" remains data. set_target also keeps the encoded path, from which
 * path_segments can still tell "%2F" from "/".
 */
#include "http/request_target.hpp"

namespace brisel::http {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 lets percent_decode tell a character that is no hex digit from the digit 0.
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must lie inside the text: "%41" has size 3 and passes with i = 0, while "%4" is
    // copied unchanged.
    if (c == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        // Skips both digits, so decoded output is not decoded again: "%2541" becomes "%41".
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

std::map<std::string, std::string> parse_query(std::string_view query) {
  std::map<std::string, std::string> members;
  while (!query.empty()) {
    auto end = query.find('&');
    std::string_view member = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
    if (member.empty()) continue;
    auto equals = member.find('=');
    // Only the first "=" separates, so "a=b=c" gives "b=c". Without one, the whole member is the
    // name and the value is empty.
    std::string name = percent_decode(member.substr(0, equals), true);
    std::string value = equals == std::string_view::npos ? "" : percent_decode(member.substr(equals + 1), true);
    members[std::move(name)] = std::move(value);
  }
  return members;
}

std::vector<std::string> path_segments(std::string_view raw_path, bool decode) {
  std::vector<std::string> segments;
  // Only one leading slash is dropped: "//a" gives an empty segment and then "a", and an empty
  // path gives one empty segment, as "/" does.
  if (!raw_path.empty() && raw_path.front() == '/') raw_path.remove_prefix(1);
  while (true) {
    auto slash = raw_path.find('/');
    std::string_view segment = raw_path.substr(0, slash);
    segments.push_back(decode ? percent_decode(segment) : std::string(segment));
    if (slash == std::string_view::npos) break;
    raw_path.remove_prefix(slash + 1);
  }
  return segments;
}

void set_target(Request& request, std::string_view target) {
  auto question = target.find('?');
  std::string_view path = target.substr(0, question);
  // A fragment is never sent by browsers; drop one if a client does.
  if (auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
  std::string_view query = question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
  if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  request.raw_path = std::string(path);
  // Here "+" stays a plus sign; it stands for a space only in the query.
  request.path = percent_decode(path);
  request.query = parse_query(query);
}

}  // namespace brisel::http
