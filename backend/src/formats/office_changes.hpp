// Tracked changes of a Word part, accepted: the copy written holds the text that was read.
#pragma once

#include <pugixml.hpp>

namespace brisel::formats {

// Deleted and moved-away text (w:del, w:moveFrom) disappears, inserted and moved-in text (w:ins,
// w:moveTo) stays without its mark, and recorded formatting changes (w:rPrChange, w:pPrChange, …) are
// dropped with the author and date they hold. Deleted text was never read, so never checked for
// personal data: it cannot stay. True when anything changed.
bool accept_tracked_changes(pugi::xml_document& part);

}  // namespace brisel::formats
