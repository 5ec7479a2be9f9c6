// Pieces the spreadsheet and slide readers share: relationships by type, attributes whatever their
// prefix, the pictures a document refers to, and Markdown blocks.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "formats/document_format.hpp"
#include "formats/office_package.hpp"
#include "shell/result.hpp"

namespace brisel::formats {

// "the document is damaged: {why}": the text a user sees when a package cannot be read as it should.
Error damaged(std::string_view why);

// Opens an upload that should be an Office package. Bytes that are no ZIP archive fail with "the file
// is not {what} (.{extension})"; an OLE compound file (the older binary format, or any encrypted
// Office file) with a hint to save it again in the {extension} format.
Result<OfficePackage> open_office_upload(std::string_view bytes, std::string_view what, std::string_view extension,
                                         std::string_view older_extension);

// A relationship attribute ("r:id", "r:embed") whatever its prefix, or "". Only prefixed names
// count: a slide list entry has an "id" of its own beside its "r:id".
std::string_view relationship_attribute(const pugi::xml_node& node, std::string_view local);

// The first child element named `local` whatever its prefix, or a null node.
pugi::xml_node child_by_local_name(const pugi::xml_node& node, std::string_view local);

// The parts `part` relates to with a relationship type ending in `type_suffix` ("/sharedStrings"),
// in the order of its relationships file.
Result<std::vector<std::string>> related_parts(OfficePackage& package, std::string_view part,
                                               std::string_view type_suffix);

// The pictures of one document: each media part becomes one `Picture` ("img-1", "img-2", … in the
// order they are first referred to), however often it is referred to.
class PictureCollector {
 public:
  // The picture's id, or nothing when the part is missing or not a PNG or JPEG (other kinds such as
  // EMF or SVG cannot be shown and are left out). Fails on a picture over 20 MiB.
  Result<std::optional<std::string>> add(OfficePackage& package, const std::string& part);
  std::vector<Picture> take() { return std::move(pictures_); }

 private:
  std::map<std::string, std::optional<std::string>> ids_by_part_;
  std::vector<Picture> pictures_;
};

// "![](brisel-image://{id})"
std::string picture_markdown(std::string_view id);

// Blocks (headings, paragraphs, lists, tables, pictures) separated by a blank line; the text ends
// with one line end. Empty blocks are left out.
std::string join_blocks(const std::vector<std::string>& blocks);

}  // namespace brisel::formats
