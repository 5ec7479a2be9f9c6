/*
 * Helpers that turn package contents into user-facing errors, part lists, pictures and Markdown.
 * open_office_upload comes first and yields the package that related_parts and
 * PictureCollector::add then read from. The collector numbers pictures by how many it holds and
 * remembers the ids it gave, so take belongs after the last add.
 */
#include "formats/office_reading.hpp"

#include <fmt/format.h>

namespace brisel::formats {

namespace {

constexpr std::size_t kMaxPictureBytes = std::size_t{20} << 20;

// The media type from the bytes' signature, never from the part's name.
std::string_view picture_type(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  return {};
}

}  // namespace

Error damaged(std::string_view why) { return error(fmt::format("the document is damaged: {}", why)); }

Result<OfficePackage> open_office_upload(std::string_view bytes, std::string_view what, std::string_view extension,
                                         std::string_view older_extension) {
  constexpr std::string_view kCompoundFileSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  // Tested before opening, because such a file is no ZIP archive and would otherwise get the
  // general message without the advice.
  if (bytes.starts_with(kCompoundFileSignature)) {
    return error(fmt::format(
        "the file is not {0} in the .{1} format: it is an older .{2} file or a password-protected document; save it "
        "as .{1} without a password and upload it again",
        what, extension, older_extension));
  }
  auto package = OfficePackage::open(bytes);
  if (!package) {
    // Bytes starting with "PK" look like a ZIP archive, so the failure is reported as damage and
    // not as a wrong file type.
    if (!bytes.starts_with("PK")) return error(fmt::format("the file is not {} (.{})", what, extension));
    return damaged(package.error());
  }
  return package;
}

std::string_view relationship_attribute(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_attribute attribute : node.attributes()) {
    std::string_view name = attribute.name();
    std::size_t colon = name.find(':');
    if (colon != std::string_view::npos && name.substr(colon + 1) == local) return attribute.value();
  }
  return {};
}

pugi::xml_node child_by_local_name(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element && local_name(child) == local) return child;
  }
  return {};
}

// Reads the relationships file twice: the map from relationships has the resolved targets but
// neither the types nor the file's order, as it is sorted by id. Both reads count towards the
// package's total.
Result<std::vector<std::string>> related_parts(OfficePackage& package, std::string_view part,
                                               std::string_view type_suffix) {
  auto targets = package.relationships(part);
  if (!targets) return error(targets.error());
  std::vector<std::string> parts;
  if (targets->empty()) return parts;
  // The relationships file was read once above without error, so it is there and well-formed.
  std::size_t slash = part.rfind('/');
  std::string rels_name = slash == std::string_view::npos
                              ? fmt::format("_rels/{}.rels", part)
                              : fmt::format("{}/_rels/{}.rels", part.substr(0, slash), part.substr(slash + 1));
  auto rels = package.read_xml(rels_name);
  if (!rels) return error(rels.error());
  for (pugi::xml_node rel : (*rels)->document_element().children()) {
    if (!std::string_view(rel.attribute("Type").value()).ends_with(type_suffix)) continue;
    auto target = targets->find(rel.attribute("Id").value());
    // External targets and those that climb out are not in the map, so they are skipped here.
    if (target != targets->end()) parts.push_back(target->second);
  }
  return parts;
}

Result<std::optional<std::string>> PictureCollector::add(OfficePackage& package, const std::string& part) {
  if (auto known = ids_by_part_.find(part); known != ids_by_part_.end()) return known->second;
  std::optional<std::string> id;
  if (package.has(part)) {
    auto bytes = package.read(part);
    if (!bytes) return damaged(bytes.error());
    if (bytes->size() > kMaxPictureBytes) {
      return error(fmt::format("the picture \"{}\" is too large (over 20 MiB)", part));
    }
    if (std::string_view type = picture_type(*bytes); !type.empty()) {
      // Only accepted pictures are counted, so a skipped part leaves no gap: after img-1 and an
      // unsupported part comes img-2.
      id = fmt::format("img-{}", pictures_.size() + 1);
      pictures_.push_back(Picture{*id, std::move(*bytes), std::string(type), false, part});
    }
  }
  // An empty id is remembered as well, so an unsupported part is not read again at its next
  // reference.
  ids_by_part_.emplace(part, id);
  return id;
}

std::string picture_markdown(std::string_view id) { return fmt::format("![](brisel-image://{})", id); }

// Line ends at the end of each block are cut before joining: "# A\n", "" and "b" give "#
// A\n\nb\n". If all blocks are empty, the result is empty, without a line end.
std::string join_blocks(const std::vector<std::string>& blocks) {
  std::string out;
  for (const std::string& block : blocks) {
    std::string_view text = block;
    while (text.ends_with('\n')) text.remove_suffix(1);
    if (text.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += text;
  }
  if (!out.empty()) out += '\n';
  return out;
}

}  // namespace brisel::formats
