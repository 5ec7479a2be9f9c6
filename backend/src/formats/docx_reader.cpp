/*
 * Builds one Markdown text and a set of pictures from the bytes of a Word package. read_docx opens
 * the package, finds its main part and hands both to a DocxReader. The reader loads styles and
 * numbering first, because the paragraphs of each story are resolved against them, then appends
 * the body, the headers and footers, and the notes to the same blocks. The picture collector is
 * shared by these stories and emptied once at the end. The first error ends the reading, so no
 * partial text is returned.
 */
#include "formats/docx_reader.hpp"

#include <algorithm>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "formats/docx_items.hpp"
#include "formats/docx_markdown.hpp"
#include "formats/docx_runs.hpp"
#include "formats/docx_styles.hpp"
#include "formats/office_package.hpp"
#include "formats/office_reading.hpp"
#include "text/normalize.hpp"

namespace brisel::formats {

namespace {

using docx::DocItem;
using docx::MarkdownBlocks;
using docx::Story;
using XmlPart = std::unique_ptr<pugi::xml_document>;

// A part parsed for reading its text (well-formed, no entities, bounded nesting, blanks that are a
// run's whole text kept: a run holding one space is what separates two words).
Result<XmlPart> read_part(OfficePackage& package, const std::string& part) {
  auto bytes = package.read(part);
  if (!bytes) return damaged(bytes.error());
  // Checked on the raw bytes before parsing, so a part stored as UTF-16 with a byte order mark is
  // refused here.
  if (!text::is_valid_utf8(*bytes)) return damaged(fmt::format("the part \"{}\" is not valid UTF-8", part));
  auto doc = parse_package_xml(*bytes, part);
  if (!doc) return damaged(doc.error());
  return std::move(*doc);
}

// Reads one document. It keeps a reference to the package, which must outlive it, and read() is
// meant to be called once, since it empties the picture collector.
class DocxReader {
 public:
  explicit DocxReader(OfficePackage& package) : package_(package) {}

  Result<Converted> read(const std::string& main_part) {
    auto document = read_part(package_, main_part);
    if (!document) return error(document.error());
    pugi::xml_node root = (*document)->document_element();
    // Compared by local name, so the prefix bound to the Word namespace does not matter.
    if (local_name(root) != "document") {
      return error(fmt::format("the file is not a Word document (its main part is a \"{}\")", local_name(root)));
    }
    pugi::xml_node body = child_by_local_name(root, "body");
    if (!body) return damaged(fmt::format("the part \"{}\" has no body", main_part));

    auto styles = optional_part(main_part, "/styles");
    if (!styles) return error(styles.error());
    auto numbering = optional_part(main_part, "/numbering");
    if (!numbering) return error(numbering.error());
    // Either pointer is null when the document has no such part, and ParagraphStyles accepts that.
    docx::ParagraphStyles paragraph_styles(styles->get(), numbering->get());
    // Points at a local of this call, so read_story may run only while read() is running.
    styles_ = &paragraph_styles;

    MarkdownBlocks markdown;
    if (Status read = read_story(main_part, {body}, markdown); !read) return error(read.error());
    if (Status read = read_headers_and_footers(main_part, root, markdown); !read) return error(read.error());
    struct Notes {
      std::string_view type_suffix, element, heading;
    };
    for (const Notes& notes : {Notes{"/footnotes", "footnote", "## Footnotes"},
                               Notes{"/endnotes", "endnote", "## Endnotes"},
                               Notes{"/comments", "comment", "## Comments"}}) {
      if (Status read = read_notes(main_part, notes.type_suffix, notes.element, notes.heading, markdown); !read)
        return error(read.error());
    }
    return Converted{markdown.text(), "", pictures_.take()};
  }

 private:
  // The first part related by that type, or none.
  Result<XmlPart> optional_part(const std::string& main_part, std::string_view type_suffix) {
    // Related parts that the package does not hold are passed over. When none is left the result
    // is a null pointer and not an error, so callers must test both the Result and the pointer in
    // it.
    auto parts = related_parts(package_, main_part, type_suffix);
    if (!parts) return damaged(parts.error());
    for (const std::string& part : *parts)
      if (package_.has(part)) return read_part(package_, part);
    return XmlPart{};
  }

  // Appends the items of each container, all read with the relationships of `part`.
  Status read_story(const std::string& part, const std::vector<pugi::xml_node>& containers, MarkdownBlocks& out) {
    // Relationship ids are local to a part: the same id may name one picture in the body and
    // another in a header, so each part needs its own map.
    auto relationships = package_.relationships(part);
    if (!relationships) return damaged(relationships.error());
    Story story{part, std::move(*relationships)};
    for (pugi::xml_node container : containers) {
      auto items = docx::read_items(container, story, *styles_, package_, pictures_);
      if (!items) return error(items.error());
      out.add(*items);
    }
    return {};
  }

  // The parts the section properties refer to, each once, in the order first referred to.
  Status read_headers_and_footers(const std::string& main_part, pugi::xml_node root, MarkdownBlocks& out) {
    auto relationships = package_.relationships(main_part);
    if (!relationships) return damaged(relationships.error());
    std::vector<std::string> parts;
    // Walks the whole tree because section properties stand inside paragraphs as well as at the
    // end of the body. Returning true keeps the walk going; false would stop it at that node.
    struct Collect : pugi::xml_tree_walker {
      const std::map<std::string, std::string>* relationships;
      std::vector<std::string>* parts;
      bool for_each(pugi::xml_node& node) override {
        std::string_view name = local_name(node);
        if (name != "headerReference" && name != "footerReference") return true;
        auto part = relationships->find(std::string(docx::prefixed_attribute(node, "id")));
        // An id without a relationship is ignored. The search keeps the parts in order and without
        // repeats: three sections that share one header give it once.
        if (part != relationships->end() && std::find(parts->begin(), parts->end(), part->second) == parts->end())
          parts->push_back(part->second);
        return true;
      }
    } collect;
    collect.relationships = &*relationships;
    collect.parts = &parts;
    root.traverse(collect);

    MarkdownBlocks section;
    for (const std::string& part : parts) {
      if (!package_.has(part)) continue;
      // The nodes handed to read_story point into this document, so it has to live until that call
      // returns.
      auto doc = read_part(package_, part);
      if (!doc) return error(doc.error());
      if (Status read = read_story(part, {(*doc)->document_element()}, section); !read) return read;
    }
    append_section("## Headers and footers", std::move(section), out);
    return {};
  }

  // Footnotes, endnotes or comments: every note but the separators Word draws between text and notes.
  Status read_notes(const std::string& main_part, std::string_view type_suffix, std::string_view element,
                    std::string_view heading, MarkdownBlocks& out) {
    auto parts = related_parts(package_, main_part, type_suffix);
    if (!parts) return damaged(parts.error());
    MarkdownBlocks section;
    // Reads each related part that is present, where optional_part stops at the first.
    for (const std::string& part : *parts) {
      if (!package_.has(part)) continue;
      auto doc = read_part(package_, part);
      if (!doc) return error(doc.error());
      std::vector<pugi::xml_node> notes;
      for (pugi::xml_node note : (*doc)->document_element().children()) {
        if (local_name(note) != element) continue;
        std::string_view kind = docx::prefixed_attribute(note, "type");
        // Notes with another type, or with none, are kept.
        if (kind == "separator" || kind == "continuationSeparator" || kind == "continuationNotice") continue;
        notes.push_back(note);
      }
      // One call for the notes of a part, so its relationships are looked up once.
      if (Status read = read_story(part, notes, section); !read) return read;
    }
    append_section(heading, std::move(section), out);
    return {};
  }

  // Adds the heading only when the section has blocks, so a document without comments shows no
  // bare "## Comments".
  static void append_section(std::string_view heading, MarkdownBlocks section, MarkdownBlocks& out) {
    if (section.empty()) return;
    out.add_raw(std::string(heading));
    out.append(std::move(section));
  }

  OfficePackage& package_;
  PictureCollector pictures_;
  const docx::ParagraphStyles* styles_ = nullptr;
};

}  // namespace

Result<Converted> read_docx(std::string_view bytes) {
  auto package = open_office_upload(bytes, "a Word document", "docx", "doc");
  if (!package) return error(package.error());
  auto main_part = package->main_part("/officeDocument");
  if (!main_part) return error("the file is not a Word document: " + main_part.error());
  // The reader is a temporary that refers to the local package, which lives until the result has
  // been built.
  return DocxReader(*package).read(*main_part);
}

}  // namespace brisel::formats
