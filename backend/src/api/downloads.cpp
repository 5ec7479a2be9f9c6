/*
 * Makes names fit for saving and builds ZIP files on disk, so an archive need not fit in memory. A
 * writer is created, takes entries one by one and is finished once, which passes the file to the
 * caller; zip_download then passes it on to the answer. Until it is finished, the writer owns the
 * file and deletes it on destruction.
 */
#include "api/downloads.hpp"

#include <archive.h>
#include <archive_entry.h>

#include "api/responses.hpp"
#include "store/clock.hpp"

namespace brisel::api {

std::string stem_of(std::string_view filename) {
  auto dot = filename.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? filename : filename.substr(0, dot));
}

// Each unwanted byte becomes one underscore, so "a/b" gives "a_b" and "//" gives "__"; only an
// empty name yields the fallback. Bytes of multi-byte UTF-8 characters pass unchanged.
std::string safe_name(std::string_view name, std::string_view fallback) {
  std::string out;
  for (unsigned char c : name) out += (c < 0x20 || c == 0x7f || c == '/' || c == '\\') ? '_' : static_cast<char>(c);
  return out.empty() ? std::string(fallback) : out;
}

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& dir) {
  std::error_code ec;
  // The error code isn't read: if the folder can't be made, opening the archive below fails and
  // reports it.
  std::filesystem::create_directories(dir, ec);
  auto path = dir / (store::new_id() + ".zip");
  archive* zip = archive_write_new();
  archive_write_set_format_zip(zip);
  // Names are UTF-8 and flagged so, or accented names come out garbled when unpacked.
  archive_write_set_format_option(zip, "zip", "hdrcharset", "UTF-8");
  if (archive_write_open_filename(zip, path.c_str()) != ARCHIVE_OK) {
    // Copied into a string because the message belongs to the archive, which is freed next.
    std::string text = archive_error_string(zip) ? archive_error_string(zip) : "cannot create the archive";
    archive_write_free(zip);
    return brisel::error(text);
  }
  return ZipWriter(zip, std::move(path));
}

// The source loses its handle, so its destructor returns early and doesn't delete the file the new
// writer now owns.
ZipWriter::ZipWriter(ZipWriter&& other) noexcept : zip_(other.zip_), path_(std::move(other.path_)), now_(other.now_) {
  other.zip_ = nullptr;
  other.path_.clear();
}

ZipWriter::~ZipWriter() {
  if (!zip_) return;
  // Freeing also closes the file, so it comes before the removal.
  archive_write_free(zip_);
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

std::string ZipWriter::failure_text(std::string_view fallback) const {
  const char* text = archive_error_string(zip_);
  return text ? text : std::string(fallback);
}

Status ZipWriter::add(std::string_view name, std::string_view bytes) {
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname_utf8(entry, std::string(name).c_str());
  // The size is declared before the header is written, and the check below demands that exactly as
  // many bytes follow. A mere warning from libarchive also counts as failure.
  archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  archive_entry_set_mtime(entry, now_, 0);
  bool written = archive_write_header(zip_, entry) == ARCHIVE_OK &&
                 archive_write_data(zip_, bytes.data(), bytes.size()) == static_cast<la_ssize_t>(bytes.size());
  archive_entry_free(entry);
  if (!written) return brisel::error(failure_text("cannot write the archive"));
  return {};
}

// Closing writes the ZIP's central directory, so it can still fail, for example on a full disk; it
// is therefore checked apart from the free. The handle is null afterwards, so neither add() nor
// finish() may be called again, and the destructor leaves the file alone.
Result<std::filesystem::path> ZipWriter::finish() {
  bool closed = archive_write_close(zip_) == ARCHIVE_OK;
  std::string failure = closed ? "" : failure_text("cannot finish the archive");
  archive_write_free(zip_);
  zip_ = nullptr;
  if (!closed) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    return brisel::error(failure);
  }
  return std::move(path_);
}

http::Response zip_download(std::filesystem::path archive_path, std::string_view download_name) {
  http::Response response;
  response.file = std::move(archive_path);
  response.remove_file = true;
  response.set_header("Content-Type", "application/zip");
  response.set_header("Content-Disposition", content_disposition(download_name));
  response.set_header("Cache-Control", "no-store");
  return response;
}

}  // namespace brisel::api
