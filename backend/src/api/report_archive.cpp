// GET /api/sessions/{id}/report-archive: what the maker needs to look into a problem with a session,
// as one ZIP archive:
//   manifest.json           the service and its version, the session, and every document with its
//                           status and the paths of its files below
//   entities.json           every entity of the session with its occurrences (UTF-8 byte ranges of the
//                           document's original Markdown)
//   originals/{name}        each document's file as uploaded
//   markdown/{name}.md      its Markdown, once processed
//   anonymized/{name}.md    its anonymized Markdown, once processed
// A document whose original file is missing makes the archive incomplete: 409 names them.
#include <fmt/format.h>

#include "api/app.hpp"
#include "api/downloads.hpp"
#include "api/responses.hpp"
#include "store/anonymize.hpp"
#include "store/clock.hpp"
#include "store/entities.hpp"
#include "store/session_reads.hpp"
#include "store/sessions.hpp"

namespace brisel::api {

namespace {

// Lists the filenames of the session's documents that have no row in document_files, in seq order.
// The LEFT JOIN keeps a document without a match and fills f.document_id with NULL, which the
// WHERE clause then selects. An empty list means that every original is there.
Result<std::vector<std::string>> documents_without_original(store::Connection& db, const std::string& session_id) {
  auto stmt = db.prepare(
      "SELECT d.filename FROM documents d LEFT JOIN document_files f ON f.document_id = d.id"
      " WHERE d.session_id = ?1 AND f.document_id IS NULL ORDER BY d.seq");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, session_id);
  std::vector<std::string> names;
  while (stmt->step()) names.push_back(stmt->text(0));
  // The loop stops on a failure as well as after the last row, so the status decides whether the
  // list is complete. Without this check a broken read could pass for "nothing is missing".
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return names;
}

// The separator is left out while the result is still empty: "a.pdf" and "b.pdf" give "a.pdf,
// b.pdf", and an empty list gives an empty text.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// The occurrences start as an empty array, which add_document fills document by document. An
// entity found in no processed document keeps the empty array rather than lacking the member.
nlohmann::json entity_json(const store::EntityRecord& entity) {
  return {{"id", entity.id},
          {"entity_type", entity.entity_type},
          {"original_text", entity.original_text},
          {"pseudonym", entity.pseudonym},
          {"is_deanonymized", entity.is_deanonymized},
          {"is_manual", entity.is_manual},
          {"occurrences", nlohmann::json::array()}};
}

// Adds one document's files; records them in the manifest and its occurrences under their entities.
Status add_document(store::Connection& db, ZipWriter& zip, const store::DocumentText& document,
                    const std::unordered_map<std::int64_t, store::EntityRecord>& entities,
                    std::unordered_map<std::int64_t, nlohmann::json>& entity_entries, nlohmann::json& manifest_entry) {
  // One name serves all three paths, so "a.pdf" is asked for as originals/a.pdf, markdown/a.pdf.md
  // and anonymized/a.pdf.md.
  const std::string name = safe_name(document.document.filename, "document");
  auto original = store::load_original_bytes(db, document.document.id);
  if (!original) return brisel::error(original.error());
  std::string original_path = "originals/" + name;
  if (auto st = zip.add(original_path, *original); !st) return st;
  // Recorded only after the file was added, so the manifest entry gets no path for a file whose
  // adding failed.
  manifest_entry["original"] = original_path;
  // A document in another state ends here successfully: its manifest entry has "original" but
  // neither "markdown" nor "anonymized", and its occurrences are not read.
  if (document.document.status != "done") return {};

  auto occurrences = store::document_occurrences(db, document.document.id);
  if (!occurrences) return brisel::error(occurrences.error());
  // An occurrence whose entity is not among the session's entries is passed over here instead of
  // creating a new entry. The full list still goes to anonymize below.
  for (const auto& occurrence : *occurrences)
    if (auto it = entity_entries.find(occurrence.entity_id); it != entity_entries.end())
      it->second["occurrences"].push_back(
          {{"document_id", document.document.id}, {"start_byte", occurrence.start}, {"end_byte", occurrence.end}});
  std::string markdown_path = "markdown/" + name + ".md";
  std::string anonymized_path = "anonymized/" + name + ".md";
  if (auto st = zip.add(markdown_path, document.original_md); !st) return st;
  if (auto st = zip.add(anonymized_path, store::anonymize(document.original_md, *occurrences, entities).markdown); !st) return st;
  manifest_entry["markdown"] = markdown_path;
  manifest_entry["anonymized"] = anonymized_path;
  return {};
}

// Checks that the archive can be complete, adds the documents one by one, and writes the two JSON
// files from what was gathered on the way. A failure at any step ends the request with an error
// answer, not a partial archive.
http::Response report_archive(App& app, http::Request& request) {
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  // Opened before the first read and held until the function returns, so that the session,
  // documents, entities and occurrences all describe the same state. Edits made meanwhile could
  // otherwise leave occurrences that do not fit the Markdown or the entity list.
  auto snapshot = store::ReadSnapshot::begin(**db);
  if (!snapshot) return internal_error(snapshot.error());
  auto session = store::find_session(**db, *request.param("id"));
  if (!session) return internal_error(session.error());
  if (!*session) return not_found("Session");
  const std::string& session_id = (*session)->id;

  // Done before the archive is created, so a refusal costs no file work and the answer can name
  // every affected document at once, not just the first.
  auto missing = documents_without_original(**db, session_id);
  if (!missing) return internal_error(missing.error());
  if (!missing->empty()) return http::Response::error(409, "The original files of these documents are missing: " + joined(*missing));

  auto documents = store::session_document_texts(**db, session_id);
  if (!documents) return internal_error(documents.error());
  auto entity_list = store::session_entity_records(**db, session_id);
  if (!entity_list) return internal_error(entity_list.error());
  // The same entities are kept in three forms: the list holds the order for entities.json, this
  // map serves the lookups of anonymize, and entity_entries collects the JSON with its
  // occurrences.
  const auto entities = store::entities_by_id(*entity_list);
  std::unordered_map<std::int64_t, nlohmann::json> entity_entries;
  for (const auto& entity : *entity_list) entity_entries.emplace(entity.id, entity_json(entity));

  auto zip = ZipWriter::create(app.scratch_dir);
  if (!zip) return internal_error(zip.error());
  nlohmann::json manifest_documents = nlohmann::json::array();
  for (const auto& document : *documents) {
    const auto& record = document.document;
    // The entry starts with what the record knows; error_message becomes null when there is none.
    // add_document then adds the paths, so the entry may be moved into the manifest only after
    // that call.
    nlohmann::json entry = {{"id", record.id},
                            {"filename", record.filename},
                            {"format", record.format},
                            {"status", record.status},
                            {"error_message", record.error_message ? nlohmann::json(*record.error_message) : nlohmann::json()},
                            {"encoding", document.encoding}};
    if (auto st = add_document(**db, *zip, document, entities, entity_entries, entry); !st) return internal_error(st.error());
    manifest_documents.push_back(std::move(entry));
  }

  nlohmann::json entities_json = nlohmann::json::array();
  // Walks the list because an unordered_map has no dependable order. Each id was put into the map
  // from this same list, so the lookup finds its entry. The move empties the entries, so this must
  // stay their last use.
  for (const auto& entity : *entity_list) entities_json.push_back(std::move(entity_entries[entity.id]));
  nlohmann::json manifest = {{"service", "brisel-server"},
                             {"version", BRISEL_SERVER_VERSION},
                             {"created_at", store::now_iso8601()},
                             {"session", {{"id", session_id}, {"name", (*session)->name}, {"created_at", (*session)->created_at}}},
                             {"documents", std::move(manifest_documents)},
                             {"entity_count", entity_list->size()}};
  // Indents by two spaces and leaves non-ASCII text unescaped. With the replace handler, bytes
  // that are not valid UTF-8 become the replacement character; the default handler would throw and
  // the whole archive would fail over one bad name or text.
  const auto dump = [](const nlohmann::json& value) { return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace); };
  // The JSON files come after the documents because the paths and occurrences they hold are known
  // only once the loop has ended.
  if (auto st = zip->add("manifest.json", dump(manifest)); !st) return internal_error(st.error());
  if (auto st = zip->add("entities.json", dump(entities_json)); !st) return internal_error(st.error());
  auto path = zip->finish();
  if (!path) return internal_error(path.error());
  return zip_download(std::move(*path), safe_name((*session)->name, "session") + "_report.zip");
}

}  // namespace

// The handler keeps a reference to app, so app must outlive the router.
void add_report_archive_routes(http::Router& router, App& app) {
  router.add("GET", "/api/sessions/{id}/report-archive", [&app](http::Request& r) { return report_archive(app, r); });
}

}  // namespace brisel::api
