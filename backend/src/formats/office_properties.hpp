// Who wrote and edited an Office document, as its parts record it: document properties, comment and
// change authors, people lists. An anonymized copy must not name them.
#pragma once

#include <pugixml.hpp>

#include "text/token_replacer.hpp"

namespace brisel::formats {

// Every author field of the part: the creator and last editor, company and manager of the document
// properties; authors, display names and user ids of comments, changes and people lists. A field
// whose whole text is an original becomes its pseudonym; any other becomes empty, as do initials.
// True when anything changed.
bool replace_authors(pugi::xml_document& part, const text::TokenReplacer& originals);

}  // namespace brisel::formats
