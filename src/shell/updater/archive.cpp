/*
 * Unpacks a gzip-compressed tar held in memory into a destination folder, dropping the archive's
 * top-level folder from each path. The work takes two passes over the same bytes: check_all puts
 * every entry through check_entry, and only when all of them pass does extract_bundle open the
 * archive again and write. path_in_bundle does the path mapping in both passes, so what is checked
 * is also what is written.
 */
#include "shell/updater/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <vector>

#include <fmt/format.h>

namespace brisel::updater {

namespace {

// Empty and "." parts vanish while ".." is kept for the callers to judge: "./a//b/" gives a, b.
// The views point into path, which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") out.push_back(part);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return out;
}

Error refused(std::string_view path, std::string_view why) {
  return error(fmt::format("The update archive entry `{}` {}", path, why));
}

EntryKind kind_of(archive_entry* entry) {
  // The hard link field is tested first, since such an entry may also carry a regular file type.
  if (archive_entry_hardlink(entry)) return EntryKind::Hardlink;
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR: return EntryKind::Directory;
    case AE_IFREG: return EntryKind::File;
    case AE_IFLNK: return EntryKind::Symlink;
    default: return EntryKind::Other;
  }
}

std::string_view link_of(archive_entry* entry, EntryKind kind) {
  const char* link = kind == EntryKind::Hardlink  ? archive_entry_hardlink(entry)
                     : kind == EntryKind::Symlink ? archive_entry_symlink(entry)
                                                  : nullptr;
  // A missing target becomes an empty string, which check_entry refuses for both kinds of link.
  return link ? link : "";
}

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;

// The reader works directly on bytes without copying them, so the buffer must outlive the returned
// handle.
Result<ReadArchive> open_archive(std::span<const std::uint8_t> bytes) {
  ReadArchive in(archive_read_new(), archive_read_free);
  if (!in) return error("out of memory");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return error(fmt::format("The update archive could not be read: {}", archive_error_string(in.get())));
  return in;
}

Error read_failure(archive* in) {
  const char* text = archive_error_string(in);
  return error(fmt::format("The update archive could not be read: {}", text ? text : "unknown error"));
}

// First pass: every entry is looked at before anything is written.
Status check_all(std::span<const std::uint8_t> bytes) {
  auto in = open_archive(bytes);
  if (!in) return error(in.error());
  archive_entry* entry = nullptr;
  bool has_content = false;
  int rc;
  // A warning still delivers a usable entry, so the loop goes on; any other code ends it and is
  // judged afterwards.
  while ((rc = archive_read_next_header(in->get(), &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    // libarchive also accepts uncompressed input without a filter being enabled, so the gzip layer
    // has to be asked for explicitly.
    if (archive_filter_code(in->get(), 0) != ARCHIVE_FILTER_GZIP)
      return error("The update archive is not gzip-compressed");
    const char* path = archive_entry_pathname(entry);
    if (!path) return error("The update archive holds an entry whose path cannot be read");
    EntryKind kind = kind_of(entry);
    if (Status checked = check_entry(kind, path, link_of(entry, kind)); !checked) return checked;
    auto inside = path_in_bundle(path);
    // The top-level folder itself maps to an empty path and does not count as content.
    if (inside && !inside->empty()) has_content = true;
    // libarchive's error codes are negative and fall with severity, so anything below ARCHIVE_WARN
    // is a failure.
    if (archive_read_data_skip(in->get()) < ARCHIVE_WARN) return read_failure(in->get());
  }
  // Only ARCHIVE_EOF means that the whole archive was read; a damaged one stops the loop with
  // another code.
  if (rc != ARCHIVE_EOF) return read_failure(in->get());
  if (!has_content) return error("The update archive holds no files below its top-level folder");
  return {};
}

Status copy_data(archive* in, archive* out) {
  const void* block;
  size_t size;
  la_int64_t offset;
  int rc;
  while ((rc = archive_read_data_block(in, &block, &size, &offset)) == ARCHIVE_OK) {
    // Each block is written at the offset it was read from, which keeps the gaps of sparse files
    // in place.
    if (archive_write_data_block(out, block, size, offset) < ARCHIVE_OK)
      return error(archive_error_string(out));
  }
  if (rc != ARCHIVE_EOF) return read_failure(in);
  return {};
}

}  // namespace

// "App/Contents/x" gives "Contents/x", and "App/" gives an empty string, which stands for the
// bundle folder itself.
Result<std::string> path_in_bundle(std::string_view archive_path) {
  if (!archive_path.empty() && archive_path.front() == '/') return refused(archive_path, "has an absolute path");
  auto parts = components(archive_path);
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Tested before the first part is skipped, so a ".." in the top-level position is refused too.
    if (parts[i] == "..") return refused(archive_path, "leaves the bundle folder");
    if (i == 0) continue;
    if (!out.empty()) out += '/';
    out += parts[i];
  }
  return out;
}

Status check_entry(EntryKind kind, std::string_view archive_path, std::string_view link_target) {
  auto inside = path_in_bundle(archive_path);
  if (!inside) return error(inside.error());
  if (kind == EntryKind::Other) return refused(archive_path, "is neither a folder, a file nor a link");
  // This also guarantees that a symlink's inner path has at least one part, so the depth computed
  // below cannot wrap around.
  if (inside->empty() && kind != EntryKind::Directory) return refused(archive_path, "is the top-level entry but not a folder");

  if (kind == EntryKind::Hardlink) {
    // A hard link names another archive path, so its target goes through the same mapping as the
    // entry's own path.
    auto target = path_in_bundle(link_target);
    if (!target || target->empty())
      return refused(archive_path, fmt::format("links to `{}`, outside the bundle folder", link_target));
  }
  if (kind == EntryKind::Symlink) {
    if (link_target.empty()) return refused(archive_path, "is a link without a target");
    if (link_target.front() == '/')
      return refused(archive_path, fmt::format("links to `{}`, outside the bundle folder", link_target));
    // Leading ".." may climb as far as the bundle folder from the link's own folder; a ".." after a
    // name could undo a link to a shallower folder, so it is refused.
    size_t depth = components(*inside).size() - 1;
    // For a link at App/a/b/link the inner path is a/b/link and depth is 2: "../../x" passes,
    // "../../../x" climbs a third time and is refused, and "c/../x" is refused because its ".."
    // follows a name.
    size_t climbs = 0;
    bool named = false;
    for (auto part : components(link_target)) {
      if (part != "..") {
        named = true;
      } else if (named || ++climbs > depth) {
        return refused(archive_path, fmt::format("links to `{}`, outside the bundle folder", link_target));
      }
    }
  }
  return {};
}

Status extract_bundle(std::span<const std::uint8_t> bytes, const std::filesystem::path& destination) {
  // Nothing is written unless every entry passes. A failure after this point, such as a full disk,
  // can leave a partly filled destination behind.
  if (Status checked = check_all(bytes); !checked) return checked;

  // The first pass has consumed its reader, so the second starts with a new one.
  auto in = open_archive(bytes);
  if (!in) return error(in.error());
  std::unique_ptr<archive, decltype(&archive_write_free)> out(archive_write_disk_new(), archive_write_free);
  if (!out) return error("out of memory");
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  archive_entry* entry = nullptr;
  int rc;
  while ((rc = archive_read_next_header(in->get(), &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    EntryKind kind = kind_of(entry);
    auto inside = path_in_bundle(archive_entry_pathname(entry));
    if (!inside) return error(inside.error());
    // The archive's top-level folder becomes the destination itself, whatever its name was.
    std::filesystem::path target = inside->empty() ? destination : destination / *inside;
    archive_entry_set_pathname(entry, target.c_str());
    if (kind == EntryKind::Hardlink) {
      auto linked = path_in_bundle(link_of(entry, kind));
      if (!linked) return error(linked.error());
      // A hard link is resolved on disk while extracting, so its target must be moved below
      // destination as well. Symlink targets are relative to the link and stay as they are.
      archive_entry_set_hardlink(entry, (destination / *linked).c_str());
    }

    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
      return error(fmt::format("{}: {}", target.string(), archive_error_string(out.get())));
    // Links, folders and empty files have no data to copy; their header alone creates them.
    if (archive_entry_size(entry) > 0 && kind == EntryKind::File)
      if (Status copied = copy_data(in->get(), out.get()); !copied)
        return error(fmt::format("{}: {}", target.string(), copied.error()));
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
      return error(fmt::format("{}: {}", target.string(), archive_error_string(out.get())));
  }
  if (rc != ARCHIVE_EOF) return read_failure(in->get());
  // Folder permissions and times are set last, once nothing more is written into them.
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return error(fmt::format("The new bundle could not be finished: {}", archive_error_string(out.get())));
  return {};
}

}  // namespace brisel::updater
