// Files the service hands back for download: names a user can save anywhere, and ZIP archives written
// entry by entry to a scratch file that the answer streams and then removes.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "http/message.hpp"
#include "shell/result.hpp"

struct archive;

namespace brisel::api {

// The name without its last extension ("acte.final.txt" → "acte.final"); a leading dot is no extension.
std::string stem_of(std::string_view filename);
// No separators or control characters; `fallback` when nothing is left.
std::string safe_name(std::string_view name, std::string_view fallback);

class ZipWriter {
 public:
  // A new archive file in `dir` (created when missing).
  static Result<ZipWriter> create(const std::filesystem::path& dir);
  ZipWriter(ZipWriter&& other) noexcept;
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ZipWriter& operator=(ZipWriter&&) = delete;
  ~ZipWriter();  // an archive not finished is removed

  // `name` is a UTF-8 path inside the archive.
  Status add(std::string_view name, std::string_view bytes);
  // Closes the archive; its path, now owned by the caller.
  Result<std::filesystem::path> finish();

 private:
  ZipWriter(archive* zip, std::filesystem::path path) : zip_(zip), path_(std::move(path)), now_(std::time(nullptr)) {}
  std::string failure_text(std::string_view fallback) const;

  archive* zip_ = nullptr;
  std::filesystem::path path_;
  std::time_t now_;
};

// An answer that streams the finished archive and removes it afterwards.
http::Response zip_download(std::filesystem::path archive_path, std::string_view download_name);

}  // namespace brisel::api
