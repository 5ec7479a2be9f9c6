/*
 * Opens a ZIP archive held in memory and hands out its parts as bytes, parsed XML or resolved
 * relationships. open checks the entry count and names before a package exists; after that, read
 * is the one place where parts are uncompressed, and read_xml, relationships and main_part all go
 * through it. It therefore enforces the size limits for them too, adding each successful read to
 * total_read_. parse_package_xml then applies the encoding and depth rules.
 */
#include "formats/office_package.hpp"

#include <zip.h>

#include <algorithm>
#include <fmt/format.h>

#include "text/normalize.hpp"

namespace brisel::formats {

namespace {

constexpr std::size_t kRatioFloor = std::size_t{1} << 20;  // small parts compress as they like

// Compares whole steps between slashes of either kind: "a/../b" is refused, "a/..b" is not. An
// empty name is refused too.
bool climbs_out(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Depth of the deepest element, walked without recursion so that a hostile nesting cannot
// exhaust the stack.
std::size_t depth_of(const pugi::xml_document& doc, std::size_t stop_at) {
  // Counts steps below the top level, with text nodes included: "<a><b>t</b></a>" gives 2 and
  // "<a/>" gives 0.
  std::size_t deepest = 0;
  std::size_t depth = 0;
  pugi::xml_node node = doc.first_child();
  while (node) {
    if (node.first_child()) {
      node = node.first_child();
      deepest = std::max(deepest, ++depth);
      // One level past the limit is enough for the caller to refuse, so the rest of the tree is
      // not walked.
      if (deepest > stop_at) return deepest;
      continue;
    }
    // Climbs until a node has a next sibling to continue with; having none at depth 0 means the
    // walk is finished.
    while (node && !node.next_sibling()) {
      node = node.parent();
      if (depth == 0 || node == doc) return deepest;
      --depth;
    }
    if (node) node = node.next_sibling();
  }
  return deepest;
}

}  // namespace

struct OfficePackage::Archive {
  std::string bytes;  // libzip reads them in place for as long as the archive is open
  zip_t* zip = nullptr;
  // The destructor body runs before the members are destroyed, so the archive is closed while
  // bytes still exists.
  ~Archive() {
    if (zip != nullptr) zip_discard(zip);
  }
};

OfficePackage::OfficePackage(std::unique_ptr<Archive> archive, std::vector<std::string> names, PackageLimits limits)
    : archive_(std::move(archive)), names_(std::move(names)), limits_(limits) {}
// The moves and the destructor are defaulted here, not in the header, because unique_ptr needs the
// complete Archive type to delete it.
OfficePackage::OfficePackage(OfficePackage&&) noexcept = default;
OfficePackage& OfficePackage::operator=(OfficePackage&&) noexcept = default;
OfficePackage::~OfficePackage() = default;

Result<OfficePackage> OfficePackage::open(std::string_view bytes, PackageLimits limits) {
  // Lives on the heap so that bytes keeps its address when the package is moved: libzip holds a
  // pointer into it.
  auto archive = std::make_unique<Archive>();
  archive->bytes.assign(bytes);
  zip_error_t failure;
  zip_error_init(&failure);
  zip_source_t* source = zip_source_buffer_create(archive->bytes.data(), archive->bytes.size(), 0, &failure);
  if (source == nullptr) {
    zip_error_fini(&failure);
    return error("the file could not be read as a ZIP archive");
  }
  archive->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &failure);
  if (archive->zip == nullptr) {
    // A failed open leaves the source with the caller, who must free it. After a successful open
    // it belongs to the archive, and zip_discard releases it.
    zip_source_free(source);
    std::string why = zip_error_strerror(&failure);
    zip_error_fini(&failure);
    return error(fmt::format("the file is not a valid Office document (ZIP archive: {})", why));
  }
  zip_error_fini(&failure);

  zip_int64_t count = zip_get_num_entries(archive->zip, 0);
  // The negative check comes first, since the cast would turn -1 into a huge count.
  if (count < 0 || static_cast<std::size_t>(count) > limits.max_entries) {
    return error(fmt::format("the archive holds more than {} entries", limits.max_entries));
  }
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive->zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name == nullptr) return error("the archive has an entry without a name");
    if (climbs_out(name)) return error(fmt::format("the archive has an entry outside its folder: \"{}\"", name));
    names.emplace_back(name);
  }
  return OfficePackage(std::move(archive), std::move(names), limits);
}

bool OfficePackage::has(std::string_view part) const {
  return std::find(names_.begin(), names_.end(), part) != names_.end();
}

// Refuses on the declared sizes before uncompressing anything, then counts the real bytes while
// reading. The total grows with each successful read, so reading the same part twice counts it
// twice.
Result<std::string> OfficePackage::read(std::string_view part) {
  std::string name(part);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(archive_->zip, name.c_str(), 0, &stat) != 0) return error(fmt::format("the part \"{}\" is missing", name));
  // A size that libzip does not know counts as 0 and passes the early checks; the reading loop
  // still applies its limits.
  const std::size_t declared = (stat.valid & ZIP_STAT_SIZE) ? static_cast<std::size_t>(stat.size) : 0;
  const std::size_t packed = (stat.valid & ZIP_STAT_COMP_SIZE) ? static_cast<std::size_t>(stat.comp_size) : 0;
  if (declared > limits_.max_part_bytes) {
    return error(fmt::format("the part \"{}\" is too large ({} bytes uncompressed)", name, declared));
  }
  // The division is whole-number: 2,097,152 bytes from 10,000 gives 209 and is refused, while
  // 10,450 packed bytes give 200 and pass. Testing packed first avoids a division by zero.
  if (declared > kRatioFloor && packed > 0 && declared / packed > limits_.max_ratio) {
    return error(fmt::format("the part \"{}\" is compressed beyond reason (a ZIP bomb?)", name));
  }

  zip_file_t* file = zip_fopen(archive_->zip, name.c_str(), 0);
  if (file == nullptr) return error(fmt::format("the part \"{}\" could not be opened: {}", name, zip_strerror(archive_->zip)));
  // The declared size may lie: read in pieces and stop at the limits whatever it says.
  std::string bytes;
  char buffer[64 * 1024];
  while (true) {
    zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
    if (got < 0) {
      std::string why = zip_file_strerror(file);
      zip_fclose(file);
      return error(fmt::format("the part \"{}\" is damaged: {}", name, why));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    // Checked after each piece, so a part can exceed a limit by at most one 64 KiB buffer before
    // it is refused.
    if (bytes.size() > limits_.max_part_bytes || total_read_ + bytes.size() > limits_.max_total_bytes) {
      zip_fclose(file);
      return error(fmt::format("the document is too large once uncompressed (part \"{}\")", name));
    }
  }
  zip_fclose(file);
  total_read_ += bytes.size();
  return bytes;
}

Result<std::unique_ptr<pugi::xml_document>> parse_package_xml(std::string_view text, std::string_view name,
                                                             std::size_t max_depth) {
  // Parts are read as UTF-8, as producers write them: other bytes would reach the Markdown as text
  // that is not UTF-8.
  if (!text::is_valid_utf8(text)) return error(fmt::format("the part \"{}\" is not valid UTF-8", name));
  auto doc = std::make_unique<pugi::xml_document>();
  // No DOCTYPE node kept and no entity of the document's own expanded (pugixml knows only the five
  // predefined ones and character references), so nothing reaches outside. Text that is only white
  // space is kept when it is an element's whole content: "<w:t> </w:t>" is the space between two
  // words.
  constexpr unsigned kOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;
  // load_buffer works on its own copy of the text, so the document may outlive the string that
  // read_xml passes in.
  pugi::xml_parse_result parsed = doc->load_buffer(text.data(), text.size(), kOptions, pugi::encoding_utf8);
  if (!parsed) {
    return error(fmt::format("the part \"{}\" is not well-formed XML ({} at byte {})", name, parsed.description(),
                             parsed.offset));
  }
  if (depth_of(*doc, max_depth) > max_depth) {
    return error(fmt::format("the part \"{}\" is nested more than {} levels deep", name, max_depth));
  }
  return doc;
}

Result<std::unique_ptr<pugi::xml_document>> OfficePackage::read_xml(std::string_view part) {
  auto bytes = read(part);
  if (!bytes) return error(bytes.error());
  return parse_package_xml(*bytes, part, limits_.max_xml_depth);
}

// Keeps a stack of steps. "ppt/slides/slide1.xml" with "../media/image1.png" starts with ppt and
// slides, drops slides at the "..", and gives "ppt/media/image1.png".
std::string resolve_part_name(std::string_view base_part, std::string_view target) {
  std::vector<std::string_view> steps;
  auto push_path = [&steps](std::string_view path) -> bool {
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      std::string_view step = path.substr(start, end - start);
      if (step == "..") {
        if (steps.empty()) return false;
        steps.pop_back();
      } else if (!step.empty() && step != ".") {
        steps.push_back(step);
      }
      start = end + 1;
    }
    return true;
  };
  // Only a relative target starts from the base part's folder; the base's last step, its file
  // name, is cut off.
  if (!target.starts_with('/')) {
    std::size_t slash = base_part.rfind('/');
    if (slash != std::string_view::npos && !push_path(base_part.substr(0, slash))) return {};
  }
  if (!push_path(target)) return {};
  std::string resolved;
  for (std::string_view step : steps) {
    if (!resolved.empty()) resolved += '/';
    resolved += step;
  }
  return resolved;
}

// The view points into the node's own name, so it must not outlive the document.
std::string_view local_name(const pugi::xml_node& node) {
  std::string_view name = node.name();
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

Result<std::map<std::string, std::string>> OfficePackage::relationships(std::string_view part) {
  std::string rels_name;
  std::size_t slash = part.rfind('/');
  if (slash == std::string_view::npos) {
    rels_name = fmt::format("_rels/{}.rels", part);
  } else {
    rels_name = fmt::format("{}/_rels/{}.rels", part.substr(0, slash), part.substr(slash + 1));
  }
  std::map<std::string, std::string> targets;
  if (!has(rels_name)) return targets;
  auto doc = read_xml(rels_name);
  if (!doc) return error(doc.error());
  for (pugi::xml_node rel : (*doc)->document_element().children()) {
    if (local_name(rel) != "Relationship") continue;
    // An external target is not a part name and must not be resolved as a path.
    if (std::string_view(rel.attribute("TargetMode").value()) == "External") continue;
    std::string resolved = resolve_part_name(part, rel.attribute("Target").value());
    // Targets that climb out are dropped without an error, and when an id occurs twice the first
    // one stays.
    if (!resolved.empty()) targets.emplace(rel.attribute("Id").value(), std::move(resolved));
  }
  return targets;
}

// Takes the first relationship that matches the suffix and whose target is in the archive; a match
// that points to an absent part is passed over.
Result<std::string> OfficePackage::main_part(std::string_view type_suffix) {
  if (!has("_rels/.rels")) return error("the document has no package relationships (\"_rels/.rels\")");
  auto doc = read_xml("_rels/.rels");
  if (!doc) return error(doc.error());
  for (pugi::xml_node rel : (*doc)->document_element().children()) {
    if (local_name(rel) != "Relationship") continue;
    if (!std::string_view(rel.attribute("Type").value()).ends_with(type_suffix)) continue;
    std::string resolved = resolve_part_name("", rel.attribute("Target").value());
    if (!resolved.empty() && has(resolved)) return resolved;
  }
  return error("the document's main part is missing");
}

}  // namespace brisel::formats
