/*
 * Writes a changed copy of a Word, Excel or PowerPoint package into memory. rewrite_package checks
 * that the bytes hold the kind asked for, walks the parts and collects new bytes by part name;
 * write_package then applies the replacements and deletions to the original archive. XML parts and
 * pictures go through PartRewriter, while an embedded Office file leads back into rewrite_package
 * with a greater depth. The set of removed parts has to be complete before the first part is
 * rewritten, because references to them are dropped on the way.
 */
#include "formats/office_writer.hpp"

#include <zip.h>

#include <deque>
#include <map>
#include <set>

#include <fmt/format.h>

#include "formats/office_changes.hpp"
#include "formats/office_package.hpp"
#include "formats/office_properties.hpp"
#include "formats/office_reading.hpp"
#include "formats/office_rewrite.hpp"
#include "pictures/jpeg.hpp"

namespace brisel::formats {

namespace {

// root is the local name that the main part's document element must have, such as "workbook" for
// xlsx; what also goes into the error texts.
struct Kind {
  std::string_view what, extension, older_extension, root;
};

// The Kind objects are static, so the returned pointer stays valid after the call; null means the
// format is not an Office one.
const Kind* kind_of(Format format) {
  static constexpr Kind kDocx{"a Word document", "docx", "doc", "document"};
  static constexpr Kind kXlsx{"an Excel workbook", "xlsx", "xls", "workbook"};
  static constexpr Kind kPptx{"a PowerPoint presentation", "pptx", "ppt", "presentation"};
  switch (format) {
    case Format::Docx: return &kDocx;
    case Format::Xlsx: return &kXlsx;
    case Format::Pptx: return &kPptx;
    default: return nullptr;
  }
}

bool is_xml_part(std::string_view part) {
  return part.ends_with(".xml") || part.ends_with(".rels") || part.ends_with(".vml");
}

// A preview picture of the first page, in clear.
bool is_thumbnail(std::string_view part) { return part.starts_with("docProps/thumbnail."); }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The part saved as it was laid out (no indentation added), behind its own XML declaration.
std::string save_xml(const pugi::xml_document& doc, std::string_view original) {
  struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
  } writer;
  // The declaration is copied from the original up to and including "?>", so attributes such as
  // standalone survive. pugixml is told below not to add one of its own, which would make two. A
  // part that does not begin with "<?xml" gets none.
  if (original.starts_with("<?xml")) {
    std::size_t end = original.find("?>");
    if (end != std::string_view::npos) writer.out.append(original.substr(0, end + 2));
  }
  doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::move(writer.out);
}

// Relationships and content types that point at a removed part are removed with it.
bool drop_references(pugi::xml_document& doc, std::string_view part, const std::set<std::string>& removed) {
  bool changed = false;
  // Entries are gathered first and removed after the loop, because removing the node the iterator
  // stands on would break the walk.
  std::vector<pugi::xml_node> dropped;
  for (pugi::xml_node entry : doc.document_element().children()) {
    std::string target;
    if (part == "[Content_Types].xml") {
      // PartName begins with a slash and the names in removed do not: "/docProps/thumbnail.jpeg"
      // is compared as "docProps/thumbnail.jpeg". An entry without a PartName leaves target empty
      // and is kept.
      std::string_view name = entry.attribute("PartName").value();
      if (name.starts_with('/')) target = name.substr(1);
    } else if (std::string_view(entry.attribute("TargetMode").value()) != "External") {
      // A relationship target is relative to the part the .rels belongs to, so that part's name is
      // rebuilt first: "word/_rels/document.xml.rels" gives "word/" and "document.xml", where 6 is
      // the length of "_rels/" and 5 that of ".rels". For the package's own "_rels/.rels" the
      // result is empty, and "x" stands in as a name without a folder.
      std::size_t rels = part.find("_rels/");
      std::string source = rels == std::string_view::npos
                               ? std::string()
                               : std::string(part.substr(0, rels)) +
                                     std::string(part.substr(rels + 6, part.size() - rels - 6 - 5));
      target = resolve_part_name(source.empty() ? "x" : source, entry.attribute("Target").value());
    }
    if (!target.empty() && removed.count(target)) dropped.push_back(entry);
  }
  for (pugi::xml_node entry : dropped) changed |= doc.document_element().remove_child(entry);
  return changed;
}

// Turns the bytes of one part into new bytes; an empty optional tells the caller to leave the
// entry untouched. It keeps references to the rewrite and the removed set, and redacted_ points at
// the pictures inside the rewrite, so both must outlive it.
class PartRewriter {
 public:
  PartRewriter(const OfficeRewrite& rewrite, const std::set<std::string>& removed) : rewrite_(rewrite), removed_(removed) {
    for (const auto& picture : rewrite.pictures) redacted_.emplace(picture.original, &picture.redacted_png);
  }

  // The part's new bytes, or nothing when it stays as it is.
  Result<std::optional<std::string>> xml(const std::string& part, const std::string& bytes) {
    auto doc = parse_package_xml(bytes, part);
    if (!doc) {
      // Excel's legacy drawings (comment boxes) are not always well-formed XML; their text is
      // replaced as it stands.
      if (part.ends_with(".vml")) return changed_or_not(bytes, rewrite_.replacer->apply(bytes));
      return damaged(doc.error());
    }
    pugi::xml_document& xml = **doc;
    bool changed = false;
    if (!removed_.empty() && (part == "[Content_Types].xml" || part.ends_with(".rels")))
      changed |= drop_references(xml, part, removed_);
    if (part.ends_with(".rels")) {
      changed |= replace_in_relationships(xml, *rewrite_.replacer);
    } else if (part != "[Content_Types].xml") {
      // Both run before the replacement, so replace_in_part matches the text as they leave it.
      if (rewrite_.anonymize) {
        changed |= accept_tracked_changes(xml);
        changed |= replace_authors(xml, *rewrite_.replacer);
      }
      changed |= replace_in_part(xml, *rewrite_.replacer);
    }
    // An unchanged part is not saved again: its entry keeps its exact bytes instead of pugixml's
    // way of writing them.
    if (!changed) return std::optional<std::string>();
    return std::optional<std::string>(save_xml(xml, bytes));
  }

  // A picture with boxes to black out, in the kind its name says.
  Result<std::optional<std::string>> media(const std::string& part, const std::string& bytes) {
    // Pictures are found by their whole content and not by name, so one that is stored under two
    // part names is redacted in both.
    auto found = redacted_.find(bytes);
    if (found == redacted_.end()) return std::optional<std::string>();
    std::string extension = lower(part.substr(part.rfind('.') + 1));
    if (extension != "jpg" && extension != "jpeg") return std::optional<std::string>(*found->second);
    auto jpeg = pictures::jpeg_from_picture(*found->second);
    if (!jpeg) return error(fmt::format("the picture \"{}\" could not be written: {}", part, jpeg.error()));
    return std::optional<std::string>(std::move(*jpeg));
  }

 private:
  static std::optional<std::string> changed_or_not(const std::string& before, std::string after) {
    if (after == before) return std::nullopt;
    return after;
  }

  const OfficeRewrite& rewrite_;
  const std::set<std::string>& removed_;
  std::map<std::string_view, const std::string*> redacted_;
};

// The original archive with entries replaced and removed, written into memory.
Result<std::string> write_package(std::string_view original, const std::map<std::string, std::string>& replaced,
                                  const std::set<std::string>& removed) {
  zip_error_t failure;
  zip_error_init(&failure);
  zip_source_t* buffer = zip_source_buffer_create(original.data(), original.size(), 0, &failure);
  zip_t* zip = buffer ? zip_open_from_source(buffer, 0, &failure) : nullptr;
  if (zip == nullptr) {
    std::string why = zip_error_strerror(&failure);
    if (buffer) zip_source_free(buffer);
    zip_error_fini(&failure);
    return error("the document could not be written: " + why);
  }
  zip_error_fini(&failure);
  // An open archive owns its source and lets go of it on close or discard. The extra reference
  // keeps the buffer alive so that the finished archive can be read back from it, and Owner gives
  // that reference up on every return below.
  zip_source_keep(buffer);
  struct Owner {
    zip_source_t* buffer;
    ~Owner() { zip_source_free(buffer); }
  } owner{buffer};
  auto fail = [&](std::string_view step) {
    // The text is built before zip_discard, since the error string belongs to the archive being
    // discarded.
    std::string why = fmt::format("the document could not be written ({}: {})", step, zip_strerror(zip));
    zip_discard(zip);
    return error(why);
  };
  for (const auto& [name, bytes] : replaced) {
    zip_int64_t index = zip_name_locate(zip, name.c_str(), 0);
    // libzip neither copies nor frees these bytes and reads them in zip_close, so replaced must
    // stay unchanged until then.
    zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    if (index < 0 || source == nullptr) return fail(name);
    if (zip_file_replace(zip, static_cast<zip_uint64_t>(index), source, 0) != 0) {
      // zip_file_replace takes the source over only when it succeeds.
      zip_source_free(source);
      return fail(name);
    }
  }
  for (const auto& name : removed) {
    zip_int64_t index = zip_name_locate(zip, name.c_str(), 0);
    if (index < 0 || zip_delete(zip, static_cast<zip_uint64_t>(index)) != 0) return fail(name);
  }
  // The replacements and deletions are carried out here; a failed close leaves the archive open,
  // which is why fail may still discard it.
  if (zip_close(zip) != 0) return fail("closing");
  zip_stat_t stat;
  if (zip_source_stat(buffer, &stat) != 0 || zip_source_open(buffer) != 0)
    return error("the document could not be written");
  std::string out(static_cast<std::size_t>(stat.size), '\0');
  zip_int64_t got = zip_source_read(buffer, out.data(), out.size());
  zip_source_close(buffer);
  if (got != static_cast<zip_int64_t>(out.size())) return error("the document could not be written");
  return out;
}

// An Office file inside the package (the workbook behind a chart, an embedded document) holds text
// of its own: it is rewritten alike, one level deep.
Format embedded_format(std::string_view part) {
  std::string name = lower(part);
  if (name.ends_with(".docx")) return Format::Docx;
  if (name.ends_with(".xlsx")) return Format::Xlsx;
  if (name.ends_with(".pptx")) return Format::Pptx;
  return Format::Unknown;
}

Result<std::string> rewrite_package(std::string_view bytes, Format format, const OfficeRewrite& rewrite, int depth);

Result<std::optional<std::string>> rewrite_embedded(const std::string& part, const std::string& bytes, Format format,
                                                    const OfficeRewrite& rewrite, int depth) {
  // The upload runs at depth 0 and a workbook embedded in it at depth 1. An Office file inside
  // that workbook arrives here with depth 1 and makes the whole rewrite fail rather than stay
  // unreplaced.
  if (depth > 0) return error(fmt::format("the document is damaged: the part \"{}\" nests Office files too deep", part));
  auto written = rewrite_package(bytes, format, rewrite, depth + 1);
  if (!written) return error(fmt::format("the embedded file \"{}\": {}", part, written.error()));
  return std::optional<std::string>(std::move(*written));
}

Result<std::string> rewrite_package(std::string_view bytes, Format format, const OfficeRewrite& rewrite, int depth) {
  const Kind* kind = kind_of(format);
  if (kind == nullptr || rewrite.replacer == nullptr) return error("not an Office format");
  auto package = open_office_upload(bytes, kind->what, kind->extension, kind->older_extension);
  if (!package) return error(package.error());
  auto main = package->main_part("/officeDocument");
  if (!main) return error(fmt::format("the file is not {}: {}", kind->what, main.error()));
  auto main_xml = package->read_xml(*main);
  if (!main_xml) return damaged(main_xml.error());
  // The kind is judged by the root element of the main part and not by a file name: a main part
  // with "workbook" is refused where Docx expects "document".
  if (local_name((*main_xml)->document_element()) != kind->root) {
    return error(fmt::format("the file is not {} (its main part is a \"{}\")", kind->what,
                             local_name((*main_xml)->document_element())));
  }

  std::set<std::string> removed;
  if (rewrite.anonymize)
    for (const auto& part : package->parts())
      if (is_thumbnail(part)) removed.insert(part);
  PartRewriter rewriter(rewrite, removed);
  std::map<std::string, std::string> replaced;
  for (const auto& part : package->parts()) {
    if (removed.count(part) || part.ends_with('/')) continue;
    const bool xml = is_xml_part(part);
    const Format embedded = embedded_format(part);
    // Other parts are read only when they could be a picture to redact, which saves unpacking them
    // otherwise.
    if (!xml && embedded == Format::Unknown && (!rewrite.anonymize || rewrite.pictures.empty())) continue;
    auto content = package->read(part);
    if (!content) return damaged(content.error());
    auto written = xml                           ? rewriter.xml(part, *content)
                   : embedded != Format::Unknown ? rewrite_embedded(part, *content, embedded, rewrite, depth)
                                                 : rewriter.media(part, *content);
    if (!written) return error(written.error());
    // Embedded files always yield bytes when they succeed, so they are replaced even if no text in
    // them changed.
    if (*written) replaced.emplace(part, std::move(**written));
  }
  return write_package(bytes, replaced, removed);
}

}  // namespace

Result<std::string> rewrite_office(std::string_view bytes, Format format, const OfficeRewrite& rewrite) {
  return rewrite_package(bytes, format, rewrite, 0);
}

std::string_view office_media_type(Format format) {
  switch (format) {
    case Format::Docx: return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    case Format::Xlsx: return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    case Format::Pptx: return "application/vnd.openxmlformats-officedocument.presentationml.presentation";
    default: return {};
  }
}

}  // namespace brisel::formats
