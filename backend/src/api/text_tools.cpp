// The session's text tools: POST /api/sessions/{id}/deanonymize and /anonymize-text (free text), and
// POST /api/sessions/{id}/deanonymize-document (a .txt, .md, .csv, .docx, .xlsx or .pptx file given
// back in clear text).
#include <fmt/format.h>

#include "api/app.hpp"
#include "api/downloads.hpp"
#include "api/responses.hpp"
#include "formats/csv_rewrite.hpp"
#include "formats/csv_table.hpp"
#include "formats/document_format.hpp"
#include "formats/office_writer.hpp"
#include "formats/text_decode.hpp"
#include "http/multipart.hpp"
#include "store/anonymize_text.hpp"
#include "store/deanonymize.hpp"
#include "store/session_reads.hpp"
#include "store/sessions.hpp"
#include "text/normalize.hpp"

namespace brisel::api {

namespace {

// The session's deanonymizer; nothing when the session does not exist.
Result<std::optional<store::Deanonymizer>> session_deanonymizer(store::Connection& db, const std::string& session_id) {
  // Holds one snapshot over both reads, so the session and its entities come from the same state
  // of the database even if another request changes them in between.
  auto snapshot = store::ReadSnapshot::begin(db);
  if (!snapshot) return brisel::error(snapshot.error());
  auto session = store::find_session(db, session_id);
  if (!session) return brisel::error(session.error());
  // An empty optional inside a successful result: callers turn it into a 404, while an error
  // becomes an internal error.
  if (!*session) return std::optional<store::Deanonymizer>();
  auto entities = store::session_entity_records(db, session_id);
  if (!entities) return brisel::error(entities.error());
  // The map from pseudonym to original is built from the session's entities alone, so pseudonyms
  // of other sessions stay as they are in the text.
  return std::optional<store::Deanonymizer>(store::Deanonymizer(store::originals_by_pseudonym(*entities)));
}

// Passes on the error of either step, bad JSON or a missing text, so both text tools answer it
// alike.
Result<std::string> text_member(const http::Request& request) {
  auto body = json_object(request);
  if (!body) return brisel::error(body.error());
  return string_member(*body, "text");
}

http::Response deanonymize(App& app, http::Request& request) {
  auto text = text_member(request);
  if (!text) return unprocessable(text.error());
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto deanonymizer = session_deanonymizer(**db, *request.param("id"));
  if (!deanonymizer) return internal_error(deanonymizer.error());
  if (!*deanonymizer) return not_found("Session");
  return http::Response::json(200, {{"result", (*deanonymizer)->apply(*text)}});
}

http::Response anonymize_text(App& app, http::Request& request) {
  auto text = text_member(request);
  if (!text) return unprocessable(text.error());
  // Null until the detector has loaded. This is a 503 because the same request can succeed later.
  const detect::Analyzer* analyzer = app.pipeline.analyzer();
  if (!analyzer) return http::Response::error(503, "The detector is still loading; try again in a moment");

  // Detection runs before the write transaction, which then only matches and stores.
  std::vector<store::Detected> found;
  for (const auto& finding : analyzer->analyze(*text)) {
    // Offsets are bytes with an exclusive end. Empty, reversed or overlong ranges are dropped
    // first, since end - start would wrap around for a reversed one.
    if (finding.end <= finding.start || finding.end > text->size()) continue;
    // In "Call Anna" a finding from 5 to 9 gives substr(5, 4), "Anna". The last field, the match
    // key, is filled on the next line from the text just cut out.
    store::Detected item{finding.start, finding.end, finding.type, text->substr(finding.start, finding.end - finding.start), ""};
    item.match_key = text::match_key(item.original_text);
    // A finding whose key comes out empty has nothing to be matched by and is left out; its text
    // then stays as it was.
    if (!item.match_key.empty()) found.push_back(std::move(item));
  }
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto result = store::anonymize_free_text(**db, *request.param("id"), *text, found);
  if (!result) return internal_error(result.error());
  // The session is not looked up beforehand: the store reports a missing one through the empty
  // inner value.
  if (!*result) return not_found("Session");
  return http::Response::json(200, {{"result", std::move(**result)}});
}

// --- documents

// As the format is told from it: the text after the last dot.
std::string_view extension_of(std::string_view filename) {
  // "report.final.docx" gives "docx"; a name without a dot, or with the dot at its end, gives an
  // empty text.
  auto dot = filename.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : filename.substr(dot + 1);
}

// Two cases of 415: a type that is not recognised at all, and one that is known but has no way
// back to clear text here.
http::Response unsupported(std::string_view filename, formats::Format format) {
  std::string extension(extension_of(filename));
  if (format == formats::Format::Unknown)
    return http::Response::error(415, extension.empty() ? "Unsupported file type" : "Unsupported file type: ." + extension);
  // Changes ASCII letters only, for display: "abc" becomes "ABC" in the message.
  for (char& c : extension) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return http::Response::error(415, extension + " documents cannot be deanonymized yet");
}

std::string media_type(formats::Format format, std::string_view encoding) {
  std::string_view type = format == formats::Format::Csv ? "text/csv" : format == formats::Format::Markdown ? "text/markdown" : "text/plain";
  // Encodings are grouped by name: anything starting with "UTF-16" is announced as utf-16, and
  // everything but windows-1252 and that group, "UTF-8 BOM" included, as utf-8.
  std::string_view charset = encoding == "windows-1252" ? "windows-1252" : encoding.starts_with("UTF-16") ? "utf-16" : "utf-8";
  return fmt::format("{}; charset={}", type, charset);
}

// The one part `file`, with the last component of its name.
Result<std::pair<std::string, std::string_view>> file_part(const http::Request& request) {
  auto parts = http::parse_multipart(request.header("content-type"), request.body);
  if (!parts) return brisel::error(fmt::format("file: {}", parts.error()));
  const http::Part* file = nullptr;
  for (const auto& part : *parts) {
    if (part.name != "file") continue;
    // A second part of that name refuses the request, rather than silently converting one file and
    // ignoring the other. Parts with other names are skipped.
    if (file) return brisel::error("file: one file is expected");
    file = &part;
  }
  if (!file) return brisel::error("file: no file in the request");
  std::string_view name = file->filename;
  // Both separators count, so a Windows path such as C:\docs\a.txt is also reduced to "a.txt".
  if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // A path ending in a separator leaves an empty name. The name must hold something valid because
  // the format and the name of the answer are both taken from it.
  if (name.empty() || !text::is_valid_utf8(name)) return brisel::error("file: the file needs a name");
  return std::make_pair(safe_name(name, "document"), file->data);
}

// Used for office and text files alike. The suffix goes between stem and extension, so
// "report.docx" comes back as "report_deanonymized.docx" and still opens as the same type.
http::Response document_answer(std::string body, std::string_view media_type, std::string_view name) {
  http::Response response;
  response.body = std::move(body);
  response.set_header("Content-Type", std::string(media_type));
  response.set_header("Content-Disposition",
                      content_disposition(stem_of(name) + "_deanonymized." + std::string(extension_of(name))));
  // The body holds originals in clear text, so browsers and proxies must not keep a copy.
  response.set_header("Cache-Control", "no-store");
  return response;
}

// A Word, Excel or PowerPoint file comes back in its own format, its formatting and tracked changes
// kept, the pseudonyms of its texts replaced.
http::Response deanonymize_office(std::string_view name, std::string_view bytes, formats::Format format,
                                  const store::Deanonymizer& clear) {
  // Takes the replacer out of the same deanonymizer that text files use, by address, so clear must
  // live until the rewrite returns.
  auto written = formats::rewrite_office(bytes, format, formats::OfficeRewrite{&clear.replacer(), false, {}});
  if (!written) return unprocessable(fmt::format("file: {}", written.error()));
  return document_answer(std::move(*written), formats::office_media_type(format), name);
}

http::Response deanonymize_document(App& app, http::Request& request) {
  // The session is settled before the upload is parsed: an unknown session is a 404 even when the
  // file is faulty too.
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto deanonymizer = session_deanonymizer(**db, *request.param("id"));
  if (!deanonymizer) return internal_error(deanonymizer.error());
  if (!*deanonymizer) return not_found("Session");

  auto file = file_part(request);
  if (!file) return unprocessable(file.error());
  const auto& [name, bytes] = *file;
  // Told from the name alone, so a renamed file is handled as what its extension says, and a
  // mismatch shows up as a decoding or rewriting error.
  const formats::Format format = formats::format_of(name);
  if (format == formats::Format::Docx || format == formats::Format::Xlsx || format == formats::Format::Pptx)
    return deanonymize_office(name, bytes, format, **deanonymizer);
  if (format != formats::Format::Text && format != formats::Format::Markdown && format != formats::Format::Csv)
    return unsupported(name, format);
  // Yields UTF-8 for the replacement together with the name of the source encoding, which is
  // needed again to write the result back as it came.
  auto decoded = formats::decode_text(bytes);
  if (!decoded) return unprocessable(fmt::format("file: {}", decoded.error()));

  const store::Deanonymizer& clear = **deanonymizer;
  const std::string& text = decoded->utf8;
  // In a CSV file each value is deanonymized alone, so that an original holding the delimiter or a
  // quote is quoted instead of splitting its cell.
  std::string result = format == formats::Format::Csv
                           ? formats::rewrite_csv_fields(text, formats::sniff_csv_delimiter(text),
                                                         [&clear](std::string_view value) { return clear.apply(value); })
                           : clear.apply(text);
  // A copy, because the fallback below may change it and media_type must name the encoding really
  // used.
  std::string encoding = decoded->encoding;
  auto encoded = formats::encode_text(result, encoding);
  if (!encoded) {
    // An original from another document may hold characters that this file's encoding cannot write
    // (a Vietnamese name in a windows-1252 file): the clear text then comes back as UTF-8, so said.
    encoding = "UTF-8 BOM";
    // A second failure has no further fallback and is reported as an internal error.
    encoded = formats::encode_text(result, encoding);
    if (!encoded) return internal_error(encoded.error());
  }
  // Gets the final encoding, so the charset in the header agrees with the bytes even after the
  // switch to UTF-8.
  return document_answer(std::move(*encoded), media_type(format, encoding), name);
}

}  // namespace

void add_text_tool_routes(http::Router& router, App& app) {
  router.add("POST", "/api/sessions/{id}/deanonymize", [&app](http::Request& r) { return deanonymize(app, r); });
  router.add("POST", "/api/sessions/{id}/anonymize-text", [&app](http::Request& r) { return anonymize_text(app, r); });
  // Carries its own upload limit, as whole files come in here; the two text routes above keep the
  // default options.
  router.add("POST", "/api/sessions/{id}/deanonymize-document",
             [&app](http::Request& r) { return deanonymize_document(app, r); }, http::RouteOptions{kMaxUploadBytes});
}

}  // namespace brisel::api
