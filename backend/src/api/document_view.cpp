/*
 * Reads a document's text, occurrences and entities and derives the anonymized Markdown from them.
 * A missing document is an empty success, so callers can tell it from a store failure.
 */
#include "api/document_view.hpp"

#include "store/entities.hpp"

namespace brisel::api {

Result<std::optional<DocumentView>> load_document_view(store::Connection& db, const std::string& document_id) {
  // One read transaction, so that the text and its occurrences belong together.
  if (auto st = db.exec("BEGIN"); !st) return brisel::error(st.error());
  // Ends the transaction on every return below, including the error paths. With reads alone,
  // COMMIT serves for those too.
  struct End {
    store::Connection& db;
    ~End() { (void)db.exec("COMMIT"); }
  } end{db};
  auto text = store::load_text(db, document_id);
  if (!text) return brisel::error(text.error());
  if (!*text) return std::optional<DocumentView>();
  auto occurrences = store::document_occurrences(db, document_id);
  if (!occurrences) return brisel::error(occurrences.error());
  auto entities = store::document_entities(db, document_id);
  if (!entities) return brisel::error(entities.error());
  // The entities move into the view before anonymize() runs, because the spans point at them
  // there. Moving the view out later keeps those pointers valid, since moving an unordered_map
  // leaves its elements in place.
  std::optional<DocumentView> view(DocumentView{std::move(**text), std::move(*entities), {}});
  view->anonymized = store::anonymize(view->text.original_md, *occurrences, view->entities);
  return view;
}

}  // namespace brisel::api
