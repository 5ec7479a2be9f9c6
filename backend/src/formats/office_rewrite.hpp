// Replacing texts inside the XML parts of an Office package while keeping their formatting: names
// by pseudonyms for an anonymized copy, pseudonyms by names for a copy given back in clear.
#pragma once

#include <string_view>

#include <pugixml.hpp>

#include "text/token_replacer.hpp"

namespace brisel::formats {

// Replaces every occurrence in one XML part. In a paragraph (w:p, a:p, an Excel rich text si/is or
// comment text) a text may be split over runs with their own formatting ("Jean" bold, " Dupont"
// plain): the paragraph's texts are matched joined, each replacement is written where its match
// starts, keeping that run's formatting, and the rest of the match is cut from the runs after it.
// Every other text (field codes, cell values, properties) and the attributes that hold a document's
// text (alternative text, titles, sheet names, tooltips, simple field codes) are matched alone. True when anything
// changed.
bool replace_in_part(pugi::xml_document& part, const text::TokenReplacer& replacer);

// The targets of external relationships (mailto: and web links) in a relationships part.
bool replace_in_relationships(pugi::xml_document& part, const text::TokenReplacer& replacer);

// The namespace an element's prefix stands for, looked up through its ancestors; "" when undeclared.
std::string_view namespace_of(const pugi::xml_node& node);

inline constexpr std::string_view kWordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

}  // namespace brisel::formats
