// The pictures an export draws anew (a PDF rebuilt from its content, a picture upload): every picture
// of the document by its id, with the session's hidden entities blacked out.
#pragma once

#include <map>
#include <string>

#include "api/document_view.hpp"
#include "shell/result.hpp"
#include "store/sqlite.hpp"

namespace brisel::api {

// Id → PNG. Every picture goes through redaction, boxes or not: decoded and encoded anew, it keeps
// none of the metadata (EXIF, XMP, comments) the stored bytes may carry.
Result<std::map<std::string, std::string>> redacted_pictures_by_id(store::Connection& db, const DocumentView& view);

}  // namespace brisel::api
