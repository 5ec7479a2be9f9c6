// Uploads into a session, the session's documents, a document's status and its removal.
#include <unordered_set>

#include <fmt/format.h>

#include "api/app.hpp"
#include "api/responses.hpp"
#include "formats/document_format.hpp"
#include "http/multipart.hpp"
#include "store/clock.hpp"
#include "store/documents.hpp"
#include "store/sessions.hpp"
#include "text/normalize.hpp"

namespace brisel::api {

namespace {

// Counted in UTF-8 bytes, so a name with accented letters reaches the limit with fewer characters.
constexpr std::size_t kMaxFilenameBytes = 255;

// A file name is data: only its last component is kept, never a path.
Result<std::string> upload_name(std::string_view sent) {
  // Both separators count on every platform, since a browser may run on another system than the
  // service: "scans\2024/akte.pdf" gives "akte.pdf".
  auto slash = sent.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? sent : sent.substr(slash + 1);
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  // Checked after trimming, so " .. " is refused as well; a name ending in a separator, such as
  // "akte/", is empty by now and refused too.
  if (name.empty() || name == "." || name == "..") return brisel::error("files: every file needs a name");
  if (name.size() > kMaxFilenameBytes) return brisel::error(fmt::format("files: a file name is longer than {} bytes", kMaxFilenameBytes));
  if (!text::is_valid_utf8(name)) return brisel::error("files: a file name is not valid UTF-8");
  // The unsigned type matters: where char is signed, the bytes of an accented letter would be
  // negative, fall below 0x20 and be refused as control characters.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return brisel::error("files: a file name holds control characters");
  return std::string(name);
}

// Checks the request completely before touching the database, then stores the files in one
// transaction and starts processing once that is committed. Names already present are reported as
// skipped and don't fail the upload.
http::Response upload(App& app, http::Request& request) {
  const std::string& session_id = *request.param("id");
  auto parts = http::parse_multipart(request.header("content-type"), request.body);
  if (!parts) return unprocessable(fmt::format("files: {}", parts.error()));
  // Pointers into the parsed parts, so that file contents aren't copied; the parts must stay
  // unchanged until the inserts are done.
  std::vector<const http::Part*> files;
  for (const auto& part : *parts)
    if (part.name == "files") files.push_back(&part);
  if (files.empty()) return unprocessable("files: no file in the upload");

  std::vector<std::string> names;
  // One unacceptable name refuses the whole upload. names[i] belongs to files[i], and the insert
  // loop relies on that order.
  for (const auto* part : files) {
    auto name = upload_name(part->filename);
    if (!name) return unprocessable(name.error());
    names.push_back(std::move(*name));
  }

  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto session = store::find_session(**db, session_id);
  if (!session) return internal_error(session.error());
  if (!*session) return not_found("Session");

  // All files of one upload are stored together or not at all.
  auto tx = store::Transaction::begin(**db);
  if (!tx) return internal_error(tx.error());
  nlohmann::json documents = nlohmann::json::array();
  nlohmann::json skipped = nlohmann::json::array();
  std::vector<std::string> queued;
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto taken = store::document_name_taken(**db, session_id, names[i]);
    if (!taken) return internal_error(taken.error());
    // A name is skipped when the session has it already or when it came earlier in this upload.
    // With b.txt stored, sending a.txt, b.txt, a.txt stores the first a.txt and reports b.txt and
    // a.txt as skipped.
    if (*taken || !seen.insert(names[i]).second) {
      skipped.push_back(names[i]);
      continue;
    }
    // The format is derived from the file name alone; the contents aren't looked at here.
    store::DocumentRecord document{store::new_id(), session_id, names[i],
                                   std::string(formats::format_name(formats::format_of(names[i]))), "queued",
                                   std::nullopt, store::now_iso8601()};
    if (auto st = store::insert_document(**db, document, files[i]->data); !st) return internal_error(st.error());
    documents.push_back(document_json(document));
    queued.push_back(document.id);
  }
  if (auto st = tx->commit(); !st) return internal_error(st.error());
  // Only after the commit: a worker that started earlier could look for a row it can't see yet,
  // and a failed commit would leave it with ids of documents that don't exist.
  for (const auto& id : queued) app.pipeline.enqueue(id);
  // This is a 200 even when every file was skipped; the documents array is then empty.
  return http::Response::json(200, {{"documents", documents}, {"skipped", skipped}});
}

http::Response list(App& app, http::Request& request) {
  const std::string& session_id = *request.param("id");
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  // The session is looked up first, so that an unknown one answers 404 and an existing one without
  // documents answers an empty array.
  auto session = store::find_session(**db, session_id);
  if (!session) return internal_error(session.error());
  if (!*session) return not_found("Session");
  auto documents = store::list_documents(**db, session_id);
  if (!documents) return internal_error(documents.error());
  nlohmann::json out = nlohmann::json::array();
  for (const auto& d : *documents) out.push_back(document_json(d));
  return http::Response::json(200, out);
}

// Answers from the document's row when there is one. The error_message member is present either
// way, as null when nothing went wrong, so a client can read it without testing for the key.
http::Response status(App& app, http::Request& request) {
  const std::string& id = *request.param("id");
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto document = store::find_document(**db, id);
  if (!document) return internal_error(document.error());
  if (*document)
    return http::Response::json(200, {{"status", (*document)->status},
                                      {"error_message", (*document)->error_message ? nlohmann::json(*(*document)->error_message)
                                                                                    : nlohmann::json(nullptr)}});
  // Whoever still watches a deleted document learns that its processing was stopped.
  auto cancelled = store::is_cancelled(**db, id);
  if (!cancelled) return internal_error(cancelled.error());
  // A removed document reports the ordinary "error" status, so a polling client needs no extra
  // state to stop on.
  if (*cancelled) return http::Response::json(200, {{"status", "error"}, {"error_message", "Cancelled"}});
  return not_found("Document");
}

http::Response remove(App& app, http::Request& request) {
  const std::string& id = *request.param("id");
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto gone = store::delete_document(**db, id);
  if (!gone) return internal_error(gone.error());
  if (!*gone) return not_found("Document");
  // The row goes first: an unknown id has returned 404 by now and cancels nothing, and work still
  // waiting or running for a deleted document is then called off.
  app.pipeline.cancel({id});
  return http::Response::no_content();
}

}  // namespace

void add_document_routes(http::Router& router, App& app) {
  // This route takes kMaxUploadBytes, 209,715,200 bytes, for the whole body, multipart framing
  // included.
  router.add("POST", "/api/sessions/{id}/documents", [&app](http::Request& r) { return upload(app, r); },
             http::RouteOptions{kMaxUploadBytes});
  router.add("GET", "/api/sessions/{id}/documents", [&app](http::Request& r) { return list(app, r); });
  router.add("GET", "/api/documents/{id}/status", [&app](http::Request& r) { return status(app, r); });
  router.add("DELETE", "/api/documents/{id}", [&app](http::Request& r) { return remove(app, r); });
}

}  // namespace brisel::api
