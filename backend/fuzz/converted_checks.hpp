// What every document reader promises, checked on each fuzz input: a failure has a text; a
// success is valid UTF-8 Markdown whose picture references and picture list agree, in document
// order; reading the same bytes again gives the same result.
#pragma once

#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/document_format.hpp"
#include "shell/result.hpp"
#include "text/normalize.hpp"

namespace brisel::fuzz {

inline void require(bool holds) {
  if (!holds) std::abort();
}

// Pictures found inside a document are "img-1", "img-2", …; pages drawn as pictures are "page-{n}".
enum class PictureIds { Numbered, Pages };

// The ids the Markdown refers to, in order, each reference standing on a line of its own.
inline std::vector<std::string> referred_ids(std::string_view markdown) {
  constexpr std::string_view opening = "![](brisel-image://";
  std::vector<std::string> ids;
  for (std::size_t at = markdown.find(opening); at != std::string_view::npos; at = markdown.find(opening, at + 1)) {
    require(at == 0 || markdown[at - 1] == '\n');
    const std::size_t begin = at + opening.size();
    const std::size_t close = markdown.find(')', begin);
    require(close != std::string_view::npos);
    require(close + 1 == markdown.size() || markdown[close + 1] == '\n');
    ids.emplace_back(markdown.substr(begin, close - begin));
  }
  return ids;
}

inline void check_picture(const formats::Picture& picture, PictureIds kind) {
  constexpr std::string_view id_characters = "abcdefghijklmnopqrstuvwxyz0123456789-";
  require(!picture.id.empty() && picture.id.find_first_not_of(id_characters) == std::string::npos);
  require(picture.is_page_flip == (kind == PictureIds::Pages));
  require(picture.id.starts_with(kind == PictureIds::Pages ? "page-" : "img-"));
  // The media type is what the bytes are, never what a part's name claims.
  if (picture.media_type == "image/png") require(picture.bytes.starts_with("\x89PNG\r\n\x1a\n"));
  else if (picture.media_type == "image/jpeg") require(picture.bytes.starts_with("\xFF\xD8\xFF"));
  else require(false);
}

inline void check_converted(const Result<formats::Converted>& result, PictureIds kind) {
  // A failure's text may quote a name from the file as it stands; the API's JSON replaces bytes
  // that are not UTF-8.
  if (!result) {
    require(!result.error().empty());
    return;
  }
  const formats::Converted& converted = *result;
  require(text::is_valid_utf8(converted.markdown));
  require(converted.encoding.empty());
  // Every picture listed is referred to, and the first references come in the list's order.
  std::vector<std::string> first_references;
  std::set<std::string> seen;
  for (std::string& id : referred_ids(converted.markdown))
    if (seen.insert(id).second) first_references.push_back(std::move(id));
  require(first_references.size() == converted.pictures.size());
  for (std::size_t i = 0; i < converted.pictures.size(); ++i) {
    const formats::Picture& picture = converted.pictures[i];
    check_picture(picture, kind);
    require(picture.id == first_references[i]);
    if (kind == PictureIds::Numbered) require(picture.id == "img-" + std::to_string(i + 1));
  }
}

// The same bytes read twice: the same Markdown and pictures, or the same failure.
inline void check_deterministic(const Result<formats::Converted>& first, const Result<formats::Converted>& second) {
  require(first.ok() == second.ok());
  if (!first) {
    require(first.error() == second.error());
    return;
  }
  require(first->markdown == second->markdown && first->pictures.size() == second->pictures.size());
  for (std::size_t i = 0; i < first->pictures.size(); ++i) {
    const formats::Picture& a = first->pictures[i];
    const formats::Picture& b = second->pictures[i];
    require(a.id == b.id && a.bytes == b.bytes && a.media_type == b.media_type && a.source_part == b.source_part);
  }
}

template <class Read>
void check_reader(Read read, std::string_view bytes, PictureIds kind) {
  auto first = read(bytes);
  check_converted(first, kind);
  check_deterministic(first, read(bytes));
}

}  // namespace brisel::fuzz
