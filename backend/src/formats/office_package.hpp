// An Office Open XML package (.docx, .xlsx, .pptx): a ZIP archive of XML parts, read in memory with
// limits, so that a hostile file (a ZIP bomb, thousands of entries, a path that climbs out with
// "..", an XML part nested without end) ends in a clear error instead of filling memory.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "shell/result.hpp"

namespace brisel::formats {

struct PackageLimits {
  std::size_t max_entries = 10'000;
  std::size_t max_part_bytes = std::size_t{64} << 20;    // one part, uncompressed
  std::size_t max_total_bytes = std::size_t{256} << 20;  // every part read, uncompressed
  std::size_t max_ratio = 200;                           // uncompressed / compressed, for parts over 1 MiB
  std::size_t max_xml_depth = 256;
};

class OfficePackage {
 public:
  // Keeps its own copy of the bytes. Fails on bytes that are not a ZIP archive, too many entries, or an entry name that is absolute
  // or has a ".." step.
  static Result<OfficePackage> open(std::string_view bytes, PackageLimits limits = {});

  OfficePackage(OfficePackage&&) noexcept;
  OfficePackage& operator=(OfficePackage&&) noexcept;
  ~OfficePackage();

  bool has(std::string_view part) const;
  // Part names in archive order ("word/document.xml", …).
  const std::vector<std::string>& parts() const { return names_; }

  // A part's bytes. Fails when it is missing, larger than the limits allow (declared or actual),
  // compressed beyond the ratio limit, or when the parts read so far exceed the total.
  Result<std::string> read(std::string_view part);

  // A part parsed as XML (no DTD, no entity of its own expanded; nesting deeper than the limit
  // refused).
  Result<std::unique_ptr<pugi::xml_document>> read_xml(std::string_view part);

  // The relationships of a part ("word/document.xml" reads "word/_rels/document.xml.rels"): id to
  // target part name, resolved against the part's folder. External targets (links) are left out.
  // A part without relationships gives an empty map.
  Result<std::map<std::string, std::string>> relationships(std::string_view part);

  // Relationship targets of the package itself ("_rels/.rels") by relationship type suffix, e.g.
  // "/officeDocument" gives "word/document.xml".
  Result<std::string> main_part(std::string_view type_suffix);

 private:
  struct Archive;
  OfficePackage(std::unique_ptr<Archive> archive, std::vector<std::string> names, PackageLimits limits);

  std::unique_ptr<Archive> archive_;
  std::vector<std::string> names_;
  PackageLimits limits_;
  std::size_t total_read_ = 0;
};

// Parses XML text with the same rules as OfficePackage::read_xml; `name` appears in the error.
Result<std::unique_ptr<pugi::xml_document>> parse_package_xml(std::string_view text, std::string_view name,
                                                             std::size_t max_depth = 256);

// "word/document.xml" + "media/image1.png" gives "word/media/image1.png"; "../x" climbs one folder;
// a target starting with "/" is taken from the package root. Empty when it would climb out.
std::string resolve_part_name(std::string_view base_part, std::string_view target);

// The local name of an element ("w:t" gives "t"), so readers do not depend on the prefixes a
// producer chose.
std::string_view local_name(const pugi::xml_node& node);

}  // namespace brisel::formats
