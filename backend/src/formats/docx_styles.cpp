/*
 * Answers whether a paragraph is a heading, which list it belongs to and whether that list is
 * bulleted. The constructor indexes the styles and numbering parts by id, and the queries then
 * work on those maps and the paragraph's own properties. What a paragraph sets itself comes before
 * what its style chain gives, which inherited() follows from style to parent. A list is resolved
 * from its number id to an abstract definition, sometimes by way of a list style.
 */
#include "formats/docx_styles.hpp"

#include <charconv>

#include "formats/docx_runs.hpp"
#include "formats/office_reading.hpp"
#include "formats/office_package.hpp"

namespace brisel::formats::docx {

namespace {

// Bounds the walk along basedOn: two styles based on each other would otherwise loop forever.
constexpr int kMaxStyleChain = 32;

std::string_view value_of(pugi::xml_node node) { return prefixed_attribute(node, "val"); }

// The whole text must be a number that fits an int: "3" gives 3, while "", "3x", " 3" and
// "99999999999" give the fallback.
int number_or(std::string_view text, int fallback) {
  int value = fallback;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  return failure == std::errc{} && end == text.data() + text.size() ? value : fallback;
}

// No value means there is no numPr, which lets list_of ask the style. A numPr with number id "0"
// is still returned, because it has to stop that inheritance.
std::optional<ListMembership> numbering_properties(pugi::xml_node properties) {
  pugi::xml_node num_pr = child_by_local_name(properties, "numPr");
  if (!num_pr) return std::nullopt;
  ListMembership list;
  list.num_id = value_of(child_by_local_name(num_pr, "numId"));
  // A missing or unreadable level counts as 0, and a negative one is raised to 0.
  list.level = std::max(0, number_or(value_of(child_by_local_name(num_pr, "ilvl")), 0));
  return list;
}

// Level → numFmt of the w:lvl elements under `parent` (a w:abstractNum or a w:lvlOverride).
void read_level_formats(pugi::xml_node parent, std::map<int, std::string>& formats) {
  for (pugi::xml_node level : parent.children()) {
    if (local_name(level) != "lvl") continue;
    pugi::xml_node format = child_by_local_name(level, "numFmt");
    // A level without a format is left unrecorded, so an override that sets only other things
    // falls through to the abstract definition in is_bulleted.
    if (!format) continue;
    formats[number_or(prefixed_attribute(level, "ilvl"), 0)] = std::string(value_of(format));
  }
}

}  // namespace

ParagraphStyles::ParagraphStyles(const pugi::xml_document* styles, const pugi::xml_document* numbering) {
  if (styles != nullptr) {
    for (pugi::xml_node node : styles->document_element().children()) {
      if (local_name(node) != "style") continue;
      Style style;
      style.based_on = value_of(child_by_local_name(node, "basedOn"));
      pugi::xml_node properties = child_by_local_name(node, "pPr");
      if (pugi::xml_node outline = child_by_local_name(properties, "outlineLvl"))
        style.outline_level = number_or(value_of(outline), -1);
      style.list = numbering_properties(properties);
      // emplace keeps the first style when an id is repeated.
      styles_.emplace(prefixed_attribute(node, "styleId"), std::move(style));
    }
  }
  if (numbering == nullptr) return;
  for (pugi::xml_node node : numbering->document_element().children()) {
    std::string_view name = local_name(node);
    if (name == "abstractNum") {
      std::string id(prefixed_attribute(node, "abstractNumId"));
      read_level_formats(node, abstract_formats_[id]);
      if (pugi::xml_node link = child_by_local_name(node, "numStyleLink")) abstract_style_link_[id] = value_of(link);
    } else if (name == "num") {
      std::string id(prefixed_attribute(node, "numId"));
      abstract_of_num_[id] = value_of(child_by_local_name(node, "abstractNumId"));
      for (pugi::xml_node override_node : node.children())
        if (local_name(override_node) == "lvlOverride") read_level_formats(override_node, override_formats_[id]);
    }
  }
}

// Tries the style itself, then its ancestors, and returns the first answer that is present.
// Presence is what counts, so pick must return an optional: an outline level of 0 is an answer and
// ends the walk. An unknown id or an exhausted chain gives an empty one.
template <class Pick>
auto ParagraphStyles::inherited(const std::string& style_id, Pick pick) const -> decltype(pick(std::declval<const Style&>())) {
  std::string id = style_id;
  for (int step = 0; step < kMaxStyleChain && !id.empty(); ++step) {
    auto found = styles_.find(id);
    if (found == styles_.end()) break;
    if (auto answer = pick(found->second)) return answer;
    id = found->second.based_on;
  }
  return {};
}

// The paragraph's own outline level comes first, then the built-in style ids, then the style
// chain. An own level of 9 therefore makes body text even of a paragraph styled "Heading1".
int ParagraphStyles::heading_level(pugi::xml_node paragraph) const {
  pugi::xml_node properties = child_by_local_name(paragraph, "pPr");
  int outline = -1;
  if (pugi::xml_node own = child_by_local_name(properties, "outlineLvl")) outline = number_or(value_of(own), -1);
  std::string style_id(value_of(child_by_local_name(properties, "pStyle")));
  if (outline < 0) {
    if (style_id == "Title") return 1;
    // "Heading3" gives 3 without a look at the styles part. "Heading7" fails the test and is
    // settled by its style's outline level.
    if (style_id.size() == 8 && style_id.starts_with("Heading") && style_id[7] >= '1' && style_id[7] <= '6')
      return style_id[7] - '0';
    std::optional<int> styled = inherited(style_id, [](const Style& style) -> std::optional<int> {
      if (style.outline_level >= 0) return style.outline_level;
      return std::nullopt;
    });
    outline = styled.value_or(-1);
  }
  // Outline levels run from 0 to 8; 9 is body text. Markdown has six heading levels.
  if (outline < 0 || outline > 8) return 0;
  // Outline 0 becomes level 1 and 5 becomes 6; 6 to 8 are held at 6.
  return std::min(outline + 1, 6);
}

std::optional<ListMembership> ParagraphStyles::list_of(pugi::xml_node paragraph) const {
  pugi::xml_node properties = child_by_local_name(paragraph, "pPr");
  std::optional<ListMembership> list = numbering_properties(properties);
  if (!list) {
    list = inherited(std::string(value_of(child_by_local_name(properties, "pStyle"))),
                     [](const Style& style) { return style.list; });
  }
  // Tested after the inheritance step, so an own number id of "0" takes a paragraph out of the
  // list its style would put it in.
  if (!list || list->num_id.empty() || list->num_id == "0") return std::nullopt;
  return list;
}

// A level override of the list wins over its abstract definition. Whatever cannot be resolved
// counts as not bulleted, which the Markdown writes as "1. ".
bool ParagraphStyles::is_bulleted(const ListMembership& list) const {
  if (auto overrides = override_formats_.find(list.num_id); overrides != override_formats_.end()) {
    if (auto format = overrides->second.find(list.level); format != overrides->second.end())
      return format->second == "bullet";
  }
  auto abstract = abstract_of_num_.find(list.num_id);
  if (abstract == abstract_of_num_.end()) return false;
  std::string abstract_id = abstract->second;
  // A list style's abstract definition may only point at the style that holds the real one.
  if (auto link = abstract_style_link_.find(abstract_id); link != abstract_style_link_.end()) {
    // Goes from the linked style to its number id and on to that number's abstract definition. If
    // a step fails, the first abstract id is kept. The level looked up below remains the
    // paragraph's own.
    std::optional<ListMembership> linked = inherited(link->second, [](const Style& style) { return style.list; });
    if (linked) {
      if (auto target = abstract_of_num_.find(linked->num_id); target != abstract_of_num_.end())
        abstract_id = target->second;
    }
  }
  auto levels = abstract_formats_.find(abstract_id);
  if (levels == abstract_formats_.end()) return false;
  auto format = levels->second.find(list.level);
  return format != levels->second.end() && format->second == "bullet";
}

}  // namespace brisel::formats::docx
