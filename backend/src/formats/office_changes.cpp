/*
 * Walks a part's XML tree and settles each tracked change in place. change_of sorts an element
 * into leave, remove or unwrap, and accept_in carries that out from the top down. Removed elements
 * go with their whole subtree, which is therefore not visited.
 */
#include "formats/office_changes.hpp"

#include <string_view>
#include <vector>

#include "formats/office_package.hpp"
#include "formats/office_rewrite.hpp"

namespace brisel::formats {

namespace {

enum class Change { None, Remove, Unwrap };

Change change_of(const pugi::xml_node& node) {
  std::string_view name = local_name(node);
  if (name != "del" && name != "moveFrom" && name != "ins" && name != "moveTo" && !name.ends_with("Change") &&
      !name.starts_with("moveFromRange") && !name.starts_with("moveToRange"))
    return Change::None;
  if (namespace_of(node) != kWordNamespace) return Change::None;
  if (name == "ins" || name == "moveTo") return Change::Unwrap;
  return Change::Remove;
}

bool accept_in(pugi::xml_node node) {
  bool changed = false;
  // The children are listed first because removing or moving nodes while iterating over them would
  // break the iteration.
  std::vector<pugi::xml_node> children;
  for (pugi::xml_node child : node.children())
    if (child.type() == pugi::node_element) children.push_back(child);
  for (pugi::xml_node child : children) {
    switch (change_of(child)) {
      case Change::Remove:
        node.remove_child(child);
        changed = true;
        break;
      case Change::Unwrap: {
        // Its content takes its place, itself accepted first.
        accept_in(child);
        while (pugi::xml_node inner = child.first_child()) node.insert_move_before(inner, child);
        // By now the wrapper is empty: each move took its first child out, keeping the content in
        // order.
        node.remove_child(child);
        changed = true;
        break;
      }
      case Change::None:
        changed |= accept_in(child);
        break;
    }
  }
  return changed;
}

}  // namespace

bool accept_tracked_changes(pugi::xml_document& part) { return accept_in(part); }

}  // namespace brisel::formats
