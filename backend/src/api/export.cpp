// Exports: one document, or every processed document of a session as a ZIP archive, as anonymized
// Markdown ("md") or in the document's own format ("original").
#include <set>

#include <fmt/format.h>

#include "api/app.hpp"
#include "api/downloads.hpp"
#include "api/document_view.hpp"
#include "api/export_inputs.hpp"
#include "api/export_pictures.hpp"
#include "api/responses.hpp"
#include "formats/document_format.hpp"
#include "store/clock.hpp"
#include "store/documents.hpp"
#include "store/sessions.hpp"

namespace brisel::api {

namespace {

struct ExportFile {
  std::string name;
  std::string bytes;
  std::string media_type;
};

// With "md" the extension is fixed whatever was uploaded; otherwise it follows the uploaded name.
std::string export_extension(std::string_view filename, std::string_view format) {
  if (format == "md") return "md";
  return formats::original_extension(filename);
}

// With the stem "report", a Word file exported as "md" is named "report_anonymized.md". "document"
// is handed to `safe_name` as the fallback name.
std::string document_export_name(std::string_view filename, std::string_view format) {
  return safe_name(stem_of(filename), "document") + "_anonymized." + export_extension(filename, format);
}

std::string session_export_name(std::string_view session_name) {
  return safe_name(session_name, "export") + "_anonymized.zip";
}

// Markdown is answered straight from the view. For "original" the stored bytes are loaded and
// `source` is filled with what the format needs: pseudonyms and pictures for Office files, redrawn
// pictures for PDFs and images, and just the anonymized Markdown for the rest.
Result<ExportFile> build_export(store::Connection& db, const DocumentView& view, std::string_view format) {
  const auto& filename = view.text.document.filename;
  if (format == "md")
    return ExportFile{document_export_name(filename, format), view.anonymized.markdown, "text/markdown; charset=utf-8"};
  auto original = store::load_original_bytes(db, view.text.document.id);
  if (!original) return brisel::error(original.error());
  formats::OriginalExport source{filename, *original, view.text.encoding, view.anonymized.markdown};
  const formats::Format file_format = formats::format_of(filename);
  const bool in_place = file_format == formats::Format::Docx || file_format == formats::Format::Xlsx ||
                        file_format == formats::Format::Pptx;
  // Declared outside the `if` because `source` keeps a bare pointer to it: the replacer has to
  // live until `write_original` has returned.
  std::optional<text::TokenReplacer> pseudonyms;
  if (in_place) {
    pseudonyms.emplace(pseudonyms_of(view));
    source.pseudonyms = &*pseudonyms;
    auto pictures = redacted_pictures(db, view);
    if (!pictures) return brisel::error(pictures.error());
    source.pictures = std::move(*pictures);
  }
  // These formats take their pictures by id rather than by their stored bytes, and take no token
  // replacer.
  if (file_format == formats::Format::Pdf || file_format == formats::Format::Image) {
    auto drawn = redacted_pictures_by_id(db, view);
    if (!drawn) return brisel::error(drawn.error());
    source.drawn_pictures = std::move(*drawn);
  }
  auto written = formats::write_original(source);
  if (!written) return brisel::error(written.error());
  // The extension and media type are the ones the writer reports, so they describe the bytes it
  // produced.
  return ExportFile{safe_name(stem_of(filename), "document") + "_anonymized." + written->extension, std::move(written->bytes),
                    std::move(written->media_type)};
}

// A missing format and an unknown one both give nullopt, and the callers refuse both alike. The
// comparison is exact: "MD" is not accepted.
std::optional<std::string> format_param(const http::Request& request) {
  auto it = request.query.find("format");
  if (it == request.query.end() || (it->second != "md" && it->second != "original")) return std::nullopt;
  return it->second;
}

// An empty `document_id=` counts as absent, which selects the whole session. The pointer leads
// into the request's query, so it must not outlive the request.
const std::string* document_param(const http::Request& request) {
  auto it = request.query.find("document_id");
  return it == request.query.end() || it->second.empty() ? nullptr : &it->second;
}

// Writes the archive to a scratch file that the answer streams and then removes.
Result<std::filesystem::path> write_zip(const std::filesystem::path& dir, const std::vector<ExportFile>& files) {
  auto zip = ZipWriter::create(dir);
  if (!zip) return brisel::error(zip.error());
  for (const auto& file : files)
    if (auto st = zip->add(file.name, file.bytes); !st) return brisel::error(st.error());
  // Reached once every file is in; an earlier failure returns its error and gives no path.
  return zip->finish();
}

// Two documents may give the same export name (a.txt and a.md as Markdown): the later ones get " (2)"…
std::string unique_name(std::set<std::string>& used, const std::string& name) {
  // `insert` tells in one step whether the name is free and records it if so.
  if (used.insert(name).second) return name;
  std::string stem = stem_of(name);
  std::string ext = name.substr(stem.size());
  // If "a_anonymized.md" is taken, the next one becomes "a_anonymized (2).md" and the one after
  // "a_anonymized (3).md". Candidates are recorded in `used` as well, so a later file that bears
  // such a name by itself moves on too. The loop ends because `used` is finite.
  for (int n = 2;; ++n) {
    std::string candidate = fmt::format("{} ({}){}", stem, n, ext);
    if (used.insert(candidate).second) return candidate;
  }
}

// Tells the client the download's name without building the export. It makes the same checks on
// format, session and document as the export, but does not look at the document's status.
http::Response export_name(App& app, http::Request& request) {
  auto format = format_param(request);
  if (!format) return unprocessable("format: \"md\" or \"original\" is expected");
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto session = store::find_session(**db, *request.param("id"));
  if (!session) return internal_error(session.error());
  if (!*session) return not_found("Session");
  const std::string* document_id = document_param(request);
  if (!document_id) return http::Response::json(200, {{"filename", session_export_name((*session)->name)}});
  auto document = store::find_document(**db, *document_id);
  if (!document) return internal_error(document.error());
  // A document of another session is answered like one that does not exist, so the session in the
  // path bounds what can be reached.
  if (!*document || (*document)->session_id != (*session)->id) return not_found("Document");
  return http::Response::json(200, {{"filename", document_export_name((*document)->filename, *format)}});
}

// Statuses tell the cases apart: 404 for a document outside the session, 409 for one not processed
// yet, 422 when the file cannot be built.
http::Response export_one(store::Connection& db, const store::SessionRecord& session, const std::string& document_id,
                          const std::string& format) {
  auto view = load_document_view(db, document_id);
  if (!view) return internal_error(view.error());
  if (!*view || (*view)->text.document.session_id != session.id) return not_found("Document");
  if ((*view)->text.document.status != "done") return http::Response::error(409, "The document is not processed yet");
  auto file = build_export(db, **view, format);
  if (!file) return http::Response::error(422, file.error());
  http::Response response;
  response.body = std::move(file->bytes);
  response.set_header("Content-Type", file->media_type);
  response.set_header("Content-Disposition", content_disposition(file->name));
  // Entities can be edited between two exports, so caches are told to keep no copy and each
  // download is built from the current state.
  response.set_header("Cache-Control", "no-store");
  return response;
}

// Builds the files one after the other in memory, then zips them. Progress is kept in
// `app.exports` under the session's id, where `export_progress` reads it from other requests.
http::Response export_session(App& app, store::Connection& db, const store::SessionRecord& session, const std::string& format) {
  auto documents = store::list_documents(db, session.id);
  if (!documents) return internal_error(documents.error());
  // The ids are gathered first because `begin` needs the total before any file is built.
  std::vector<std::string> done;
  for (const auto& d : *documents)
    if (d.status == "done") done.push_back(d.id);
  if (done.empty()) return http::Response::error(409, "No processed document to export");
  // This must come before the guard below: a refused request that already owned an `End` would
  // erase the entry of the export still running.
  if (!app.exports.begin(session.id, done.size())) return http::Response::error(409, "An export of this session is running");
  // Its destructor clears the entry on every way out, errors included; otherwise a failed export
  // would leave the session marked as running and block the next one.
  struct End {
    App& app;
    const std::string& id;
    ~End() { app.exports.end(id); }
  } end{app, session.id};

  std::vector<ExportFile> files;
  std::set<std::string> used;
  for (const auto& id : done) {
    auto view = load_document_view(db, id);
    if (!view) return internal_error(view.error());
    // A document that has gone since the listing is left out of the archive but still counted
    // below, so that `done` reaches `total`.
    if (*view) {
      auto file = build_export(db, **view, format);
      // One file that cannot be built fails the whole archive, and its name goes into the message
      // so the user knows which one.
      if (!file) return http::Response::error(422, fmt::format("{}: {}", (*view)->text.document.filename, file.error()));
      file->name = unique_name(used, file->name);
      files.push_back(std::move(*file));
    }
    app.exports.advance(session.id);
  }
  // The entry is still there while the archive is written, so a client can see `done` equal to
  // `total` with the status "running" for a while.
  auto zip = write_zip(app.scratch_dir, files);
  if (!zip) return internal_error(zip.error());
  return zip_download(std::move(*zip), session_export_name(session.name));
}

http::Response export_files(App& app, http::Request& request) {
  auto format = format_param(request);
  if (!format) return unprocessable("format: \"md\" or \"original\" is expected");
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto session = store::find_session(**db, *request.param("id"));
  if (!session) return internal_error(session.error());
  if (!*session) return not_found("Session");
  if (const std::string* document_id = document_param(request)) return export_one(**db, **session, *document_id, *format);
  return export_session(app, **db, **session, *format);
}

// The session is not looked up, so an unknown id answers "idle" as well. After the first of three
// documents the answer holds done 1 and total 3.
http::Response export_progress(App& app, http::Request& request) {
  auto state = app.exports.get(*request.param("id"));
  if (!state) return http::Response::json(200, {{"status", "idle"}});
  return http::Response::json(200, {{"status", "running"}, {"done", state->done}, {"total", state->total}});
}

}  // namespace

// `emplace` leaves an existing entry alone and reports false, so check and claim are one step
// under the lock: of two requests at once, one wins.
bool ExportProgress::begin(const std::string& session_id, std::size_t total) {
  std::lock_guard lock(mutex_);
  return running_.emplace(session_id, State{0, total}).second;
}
// Without an entry this does nothing, rather than creating one that nobody would end.
void ExportProgress::advance(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  if (auto it = running_.find(session_id); it != running_.end()) ++it->second.done;
}
void ExportProgress::end(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  running_.erase(session_id);
}
// Returns a copy made under the lock, so the caller can read it while the export goes on
// advancing.
std::optional<ExportProgress::State> ExportProgress::get(const std::string& session_id) const {
  std::lock_guard lock(mutex_);
  auto it = running_.find(session_id);
  if (it == running_.end()) return std::nullopt;
  return it->second;
}

void add_export_routes(http::Router& router, App& app) {
  router.add("GET", "/api/sessions/{id}/export-name", [&app](http::Request& r) { return export_name(app, r); });
  router.add("GET", "/api/sessions/{id}/export", [&app](http::Request& r) { return export_files(app, r); });
  router.add("GET", "/api/sessions/{id}/export-progress", [&app](http::Request& r) { return export_progress(app, r); });
}

}  // namespace brisel::api
