// What a Word paragraph's style and numbering make of it: a heading of some level, or a list item
// that is bulleted or numbered.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include <pugixml.hpp>

namespace brisel::formats::docx {

struct ListMembership {
  std::string num_id;
  int level = 0;  // w:ilvl
};

class ParagraphStyles {
 public:
  // Either document may be null (no styles.xml or numbering.xml in the package).
  ParagraphStyles(const pugi::xml_document* styles, const pugi::xml_document* numbering);

  // 1 to 6, or 0 for a paragraph that is no heading: "Heading1".."Heading6" and "Title" style ids,
  // and styles (or the paragraph itself) with an outline level.
  int heading_level(pugi::xml_node paragraph) const;

  // The list a paragraph belongs to, from its own w:numPr or its style's; none for w:numId 0.
  std::optional<ListMembership> list_of(pugi::xml_node paragraph) const;

  // True when that list level draws bullets (w:numFmt "bullet"), false for every numbering.
  bool is_bulleted(const ListMembership& list) const;

 private:
  struct Style {
    std::string based_on;
    int outline_level = -1;  // w:outlineLvl, 0 for the top level
    std::optional<ListMembership> list;
  };
  // Follows w:basedOn until `pick` answers, a bounded number of steps (a cycle ends the search).
  template <class Pick>
  auto inherited(const std::string& style_id, Pick pick) const -> decltype(pick(std::declval<const Style&>()));

  std::map<std::string, Style> styles_;
  std::map<std::string, std::string> abstract_of_num_;               // w:numId → w:abstractNumId
  std::map<std::string, std::map<int, std::string>> abstract_formats_;  // abstract id → level → numFmt
  std::map<std::string, std::map<int, std::string>> override_formats_;  // numId → level → numFmt
  std::map<std::string, std::string> abstract_style_link_;           // abstract id → w:numStyleLink
};

}  // namespace brisel::formats::docx
