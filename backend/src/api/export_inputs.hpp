// What a document's export "original" needs beyond its Markdown when the file is rewritten in place:
// the original text of every hidden occurrence with its pseudonym, and the pictures to black out.
#pragma once

#include <vector>

#include "api/document_view.hpp"
#include "formats/document_format.hpp"
#include "shell/result.hpp"
#include "store/sqlite.hpp"
#include "text/token_replacer.hpp"

namespace brisel::api {

// Original → pseudonym for every span of the anonymized view, as plain text (the Markdown escapes
// removed: "jean\_dupont@x.fr" stands as "jean_dupont@x.fr" in the file). Matched as whole tokens
// everywhere in the file, so a repeat the detection missed is replaced too.
text::TokenReplacer pseudonyms_of(const DocumentView& view);

// The document's pictures that hold boxes of hidden entities: their stored bytes and the redacted PNG.
Result<std::vector<formats::RedactedPicture>> redacted_pictures(store::Connection& db, const DocumentView& view);

}  // namespace brisel::api
