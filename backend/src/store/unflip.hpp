// Restoring text to a page shown as a picture (its text layer was unusable, so it was drawn and read
// by OCR): the words OCR read take the picture's place in the document's Markdown, and the page is a
// text like any other from then on.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/ocr.hpp"
#include "shell/result.hpp"
#include "store/entities.hpp"
#include "store/refusal.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

// The page's words as Markdown: the words of one paragraph on one line joined by spaces (line breaks
// inside a paragraph included), paragraphs separated by a blank line, each escaped so that it reads as
// written. Empty when OCR read nothing.
std::string page_markdown(const std::vector<pictures::OcrWord>& words);

// What the analyzer finds in a piece of Markdown, as ranges of it.
using DetectFn = std::function<std::vector<Detected>(std::string_view markdown)>;

struct PageRestored {
  std::size_t start = 0;  // where the page's text now stands in the original Markdown (bytes)
  std::size_t end = 0;
};

// In one write transaction: the reference to the page picture in the document's Markdown becomes the
// page's text; the analyzer's findings in it (the session's dictionary ahead of them) become
// occurrences of the session's rows, found or created by match key, so that a name the picture showed
// keeps its row and pseudonym; every row blacked out in the picture is marked where its text stands free
// in the new text, so that nothing hidden comes back to clear text. The occurrences after the picture
// move by the change in length, in the steps of other documents too; the picture leaves the document;
// the document's own undo steps are forgotten, since the change itself cannot be undone.
// Refusals (nothing changed): 404 for an unknown document or picture; 409 with a text when the
// document is not processed or the picture is not a page shown as a picture;
// `regeneration_refused_drift` when the new text holds a pseudonym of the session as plain text.
Result<Outcome<PageRestored>> restore_page_text(Connection& db, const std::string& document_id, const std::string& picture_id,
                                                const DetectFn& detect);

}  // namespace brisel::store
