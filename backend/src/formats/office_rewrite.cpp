#include "formats/office_rewrite.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "formats/office_package.hpp"

namespace brisel::formats {

namespace {

constexpr std::string_view kDrawingNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Elements whose texts read as one paragraph, whatever the prefix: w:p and a:p ("p"), Excel's shared
// and inline rich text ("si", "is") and a comment's text ("text").
bool is_paragraph(const pugi::xml_node& node) {
  constexpr std::array<std::string_view, 4> kNames = {"p", "si", "is", "text"};
  std::string_view name = local_name(node);
  for (std::string_view known : kNames)
    if (name == known) return true;
  return false;
}

// A paragraph's shown text (w:t, a:t, t) and its field codes (w:instrText, "HYPERLINK \"mailto:…\"",
// often split over runs too) are matched apart: a field code is not read as part of the text.
constexpr std::array<std::string_view, 2> kRunTexts = {"t", "instrText"};

bool is_text_run(const pugi::xml_node& node) {
  std::string_view name = local_name(node);
  return name == kRunTexts[0] || name == kRunTexts[1];
}

// Attributes whose values hold a document's text: alternative text and titles of pictures and shapes,
// sheet, table column and shape names, link tooltips, simple field codes (w:fldSimple w:instr holds a
// HYPERLINK "mailto:…"), and the texts of a pivot table's cache (<s v="…"/>).
bool is_text_attribute(const pugi::xml_node& element, std::string_view name) {
  std::size_t colon = name.find(':');
  if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
  if (name == "v") return local_name(element) == "s";
  return name == "descr" || name == "title" || name == "name" || name == "tooltip" || name == "instr";
}

// The paragraph's text elements in order, without those of paragraphs nested in it (a text box
// inside a Word paragraph is a story of its own).
void collect_runs(const pugi::xml_node& node, std::string_view kind, std::vector<pugi::xml_node>& runs) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element || is_paragraph(child)) continue;
    if (local_name(child) == kind) runs.push_back(child);
    else if (!is_text_run(child)) collect_runs(child, kind, runs);
  }
}

// A blank at either end of a Word or Excel text is dropped by readers unless preserved; DrawingML
// keeps its blanks and does not know the attribute.
void keep_blanks(pugi::xml_node run, std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  if (text.empty() || (!blank(text.front()) && !blank(text.back()))) return;
  if (namespace_of(run) == kDrawingNamespace || run.attribute("xml:space")) return;
  run.append_attribute("xml:space") = "preserve";
}

bool replace_in_runs(const std::vector<pugi::xml_node>& runs, const text::TokenReplacer& replacer) {
  if (runs.empty()) return false;
  std::string joined;
  std::vector<std::size_t> starts;
  for (const pugi::xml_node& run : runs) {
    starts.push_back(joined.size());
    joined += run.text().get();
  }
  const auto matches = replacer.find(joined);
  if (matches.empty()) return false;
  std::size_t next_match = 0;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::size_t begin = starts[r];
    const std::size_t end = r + 1 < starts.size() ? starts[r + 1] : joined.size();
    std::string written;
    std::size_t at = begin;
    // Matches that start in this run are written here; a match that started before cuts this run's head.
    for (std::size_t m = next_match; m < matches.size() && matches[m].start < end; ++m) {
      const auto& match = matches[m];
      if (match.start >= at) {
        written.append(joined, at, match.start - at);
        written += match.pair->to;
      }
      at = std::max(at, std::min(match.end, end));
      if (match.end <= end) next_match = m + 1;
    }
    if (at < end) written.append(joined, at, end - at);
    if (written == std::string_view(joined).substr(begin, end - begin)) continue;
    runs[r].text().set(written.c_str());
    keep_blanks(runs[r], written);
  }
  return true;
}

// Excel's header and footer texts carry codes ("&LDossier Dupont&RPage &P"): a code's letter would
// make a name that follows it part of a longer token, so only the texts between codes are matched.
bool is_header_footer(const pugi::xml_node& element) {
  std::string_view name = local_name(element);
  return name == "oddHeader" || name == "evenHeader" || name == "firstHeader" || name == "oddFooter" ||
         name == "evenFooter" || name == "firstFooter";
}

std::string replace_between_codes(std::string_view text, const text::TokenReplacer& replacer) {
  std::string out;
  std::size_t plain = 0;
  std::size_t at = 0;
  while ((at = text.find('&', at)) != std::string_view::npos) {
    out += replacer.apply(text.substr(plain, at - plain));
    std::size_t end = std::min(text.size(), at + 2);  // "&L", "&P", "&&"
    if (at + 1 < text.size()) {
      const char code = text[at + 1];
      if (code == '"') {
        std::size_t close = text.find('"', at + 2);
        end = close == std::string_view::npos ? text.size() : close + 1;
      } else if (code == 'K') {
        end = std::min(text.size(), at + 8);
      } else {
        while (end < text.size() && code >= '0' && code <= '9' && text[end] >= '0' && text[end] <= '9') ++end;
      }
    }
    out.append(text.substr(at, end - at));
    plain = at = end;
  }
  out += replacer.apply(text.substr(plain));
  return out;
}

bool replace_in_paragraph(const pugi::xml_node& paragraph, const text::TokenReplacer& replacer) {
  bool changed = false;
  for (std::string_view kind : kRunTexts) {
    std::vector<pugi::xml_node> runs;
    collect_runs(paragraph, kind, runs);
    changed |= replace_in_runs(runs, replacer);
  }
  return changed;
}

// A cell value: a string result of a formula matched alone; a number that is an original (a phone
// number typed as one) becomes a string cell, and indexes into the shared strings are left alone.
bool replace_in_value(pugi::xml_node text_node, const text::TokenReplacer& replacer) {
  pugi::xml_node value = text_node.parent();
  pugi::xml_node cell = value.parent();
  const bool in_cell = local_name(value) == "v" && local_name(cell) == "c";
  std::string_view type = cell.attribute("t").value();
  if (in_cell && (type == "s" || type == "b" || type == "e")) return false;
  std::string replaced = is_header_footer(value) ? replace_between_codes(text_node.value(), replacer)
                                                 : replacer.apply(text_node.value());
  if (replaced == text_node.value()) return false;
  text_node.set_value(replaced.c_str());
  if (in_cell && (type.empty() || type == "n")) {
    if (pugi::xml_attribute t = cell.attribute("t")) t = "str";
    else cell.append_attribute("t") = "str";
  }
  return true;
}

// Texts of a paragraph's runs were matched with the paragraph and are not read again.
bool replace_loose(const pugi::xml_node& node, const text::TokenReplacer& replacer, bool in_paragraph) {
  if (in_paragraph && is_text_run(node)) return false;
  bool changed = false;
  for (pugi::xml_attribute attribute : node.attributes()) {
    if (!is_text_attribute(node, attribute.name())) continue;
    std::string replaced = replacer.apply(attribute.value());
    if (replaced != attribute.value()) {
      attribute.set_value(replaced.c_str());
      changed = true;
    }
  }
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      changed |= replace_in_value(child, replacer);
    } else if (child.type() == pugi::node_element) {
      const bool paragraph = is_paragraph(child);
      if (paragraph) changed |= replace_in_paragraph(child, replacer);
      changed |= replace_loose(child, replacer, in_paragraph || paragraph);
    }
  }
  return changed;
}

}  // namespace

std::string_view namespace_of(const pugi::xml_node& node) {
  std::string_view name = node.name();
  std::size_t colon = name.find(':');
  std::string attribute = colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  for (pugi::xml_node at = node; at; at = at.parent())
    if (pugi::xml_attribute declared = at.attribute(attribute.c_str())) return declared.value();
  return {};
}

bool replace_in_part(pugi::xml_document& part, const text::TokenReplacer& replacer) {
  if (replacer.empty()) return false;
  return replace_loose(part, replacer, false);
}

bool replace_in_relationships(pugi::xml_document& part, const text::TokenReplacer& replacer) {
  bool changed = false;
  for (pugi::xml_node relationship : part.document_element().children()) {
    if (std::string_view(relationship.attribute("TargetMode").value()) != "External") continue;
    pugi::xml_attribute target = relationship.attribute("Target");
    std::string replaced = replacer.apply(target.value());
    if (replaced == target.value()) continue;
    target.set_value(replaced.c_str());
    changed = true;
  }
  return changed;
}

}  // namespace brisel::formats
