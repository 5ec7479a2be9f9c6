#include "formats/office_properties.hpp"

#include <string>
#include <string_view>

#include "formats/office_package.hpp"

namespace brisel::formats {

namespace {

std::string_view without_prefix(std::string_view name) {
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// The pseudonym when the whole author is an original, else nothing.
std::string author_value(std::string_view author, const text::TokenReplacer& originals) {
  const text::Replacement* pair = originals.exact(trimmed(author));
  return pair ? pair->to : std::string();
}

// Elements whose text is an author: core properties (dc:creator, cp:lastModifiedBy), extended
// properties (Company, Manager) and Excel's comment authors.
bool is_author_element(std::string_view name) {
  return name == "creator" || name == "lastModifiedBy" || name == "Company" || name == "Manager" || name == "author";
}

// Attributes that name a person: w:author, w15:author and w15:userId, Excel's person displayName and
// userId, and the name of a PowerPoint comment author.
bool is_author_attribute(const pugi::xml_node& element, std::string_view name) {
  if (name == "author" || name == "userId" || name == "displayName") return true;
  std::string_view owner = local_name(element);
  return name == "name" && (owner == "cmAuthor" || owner == "author");
}

bool has_child_element(const pugi::xml_node& node) {
  for (pugi::xml_node child : node.children())
    if (child.type() == pugi::node_element) return true;
  return false;
}

bool set_if_different(pugi::xml_attribute attribute, const std::string& value) {
  if (value == attribute.value()) return false;
  attribute.set_value(value.c_str());
  return true;
}

bool replace_in(pugi::xml_node node, const text::TokenReplacer& originals) {
  bool changed = false;
  for (pugi::xml_attribute attribute : node.attributes()) {
    std::string_view name = without_prefix(attribute.name());
    if (name == "initials") changed |= set_if_different(attribute, "");
    else if (is_author_attribute(node, name)) changed |= set_if_different(attribute, author_value(attribute.value(), originals));
  }
  if (is_author_element(local_name(node)) && !has_child_element(node)) {
    std::string value = author_value(node.text().get(), originals);
    if (value != node.text().get()) {
      // The element keeps no text node when the author is emptied.
      while (pugi::xml_node child = node.first_child()) node.remove_child(child);
      if (!value.empty()) node.text().set(value.c_str());
      changed = true;
    }
  }
  for (pugi::xml_node child : node.children())
    if (child.type() == pugi::node_element) changed |= replace_in(child, originals);
  return changed;
}

}  // namespace

bool replace_authors(pugi::xml_document& part, const text::TokenReplacer& originals) {
  return replace_in(part, originals);
}

}  // namespace brisel::formats
