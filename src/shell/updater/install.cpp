/*
 * Replaces an installed bundle with the contents of an update archive. The archive is unpacked
 * into a staging folder first, so the installed bundle stays untouched until extraction has
 * succeeded. The swap is then tried as a single exchange, next as two renames, and with
 * administrator rights if the first rename is denied. The operations that swap come in through
 * InstallSteps, and a flag shared by the whole process admits one installation at a time.
 */
#include "shell/updater/install.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "shell/log.hpp"
#include "shell/process.hpp"
#include "shell/text.hpp"
#include "shell/updater/archive.hpp"
#include "shell/updater/platform.hpp"

namespace brisel::updater {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "brisel_shell::updater";

std::atomic<bool> installing{false};

// Claims the flag without waiting: exchange returns the former value, so only the caller that
// turned it from false to true holds the lock. The destructor checks held_ because a refused
// caller would otherwise release the claim of the running installation.
class InstallLock {
 public:
  InstallLock() : held_(!installing.exchange(true, std::memory_order_acq_rel)) {}
  ~InstallLock() {
    if (held_) installing.store(false, std::memory_order_release);
  }
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// Folders of an archive may be read-only; they are opened up before their contents go.
void open_up(const fs::path& path) {
  // lstat keeps a symlink from being followed, so folders outside the tree keep their modes.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
  std::error_code ec;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) open_up(it->path());
}

void remove_tree(const fs::path& path) {
  std::error_code ec;
  // The plain removal comes first and the walk that changes modes only after it fails. A path that
  // does not exist counts as removed. Callers get no result; a final failure is only logged.
  if (fs::remove_all(path, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
  open_up(path);
  fs::remove_all(path, ec);
  if (ec) log::warn(kLogTarget, "could not remove {}: {}", in_quotes(path), ec.message());
}

// A new folder named after `pattern` (ending in XXXXXX); 0 or errno.
int make_folder(const fs::path& pattern, fs::path& made) {
  // mkdtemp overwrites the X's in place, hence the copy; `made` is set only on success.
  std::string text = pattern.string();
  if (::mkdtemp(text.data()) == nullptr) return errno;
  made = text;
  return 0;
}

// The staging folder: beside the bundle, so that it is on the same file system. Where that folder may
// not be written to, the system's temporary folder serves; the bundle then cannot be moved by this
// account and the administrator's move takes over.
Result<fs::path> make_staging(const fs::path& bundle) {
  fs::path made;
  // For /Applications/Foo.app this gives a hidden sibling such as
  // /Applications/.Foo.app.update-a1B2c3.
  int failure = make_folder(bundle.parent_path() / fmt::format(".{}.update-XXXXXX", bundle.filename().string()), made);
  // Only a lack of write permission leads to the temporary folder; other failures, such as a full
  // disk, are returned as they are.
  if (failure == EACCES || failure == EPERM || failure == EROFS) {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (!ec) failure = make_folder(temp / "brisel-update-XXXXXX", made);
  }
  if (failure != 0) return error(os_error_text(failure));
  return made;
}

// A dangling symlink counts as existing, since it occupies the name all the same.
bool exists_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// Judges the path's text alone, without looking at the disk:
// /Applications/Foo.app/Contents/MacOS/foo gives /Applications/Foo.app.
Result<fs::path> extract_path_of(const fs::path& executable) {
  fs::path macos = executable.parent_path();
  fs::path contents = macos.parent_path();
  fs::path bundle = contents.parent_path();
  if (executable.filename().empty() || macos.filename() != "MacOS" || contents.filename() != "Contents" ||
      bundle.extension() != ".app" || bundle.stem().empty())
    return error("Failed to determine updater package extract path.");
  return bundle;
}

InstallSteps system_install_steps() {
  InstallSteps steps;
  steps.exchange = exchange_paths;
  steps.rename = [](const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  steps.move_with_admin_rights = move_with_admin_rights;
  // The outcome is dropped on purpose: by then the new bundle is in place, and a failed touch does
  // not turn the installation into a failure.
  steps.touch = [](const fs::path& bundle) { (void)run_captured("touch", {bundle.string()}); };
  return steps;
}

Status install_bundle(std::span<const std::uint8_t> archive, const fs::path& given_bundle, const InstallSteps& steps) {
  InstallLock lock;
  if (!lock.held()) return error("Another update is being installed; this one was not started");

  if (given_bundle.filename().empty()) return error("Failed to determine updater package extract path.");
  std::error_code ec;
  // Only the parent is resolved. The last component stays as given, so if the bundle is itself a
  // symlink, the link is what gets replaced. A bare "Foo.app" has an empty parent and is looked up
  // in the current folder.
  fs::path parent = fs::canonical(given_bundle.parent_path().empty() ? "." : given_bundle.parent_path(), ec);
  if (ec) return error(fmt::format("{}: {}", given_bundle.parent_path().string(), ec.message()));
  const fs::path bundle = parent / given_bundle.filename();

  auto staging = make_staging(bundle);
  if (!staging) return error(fmt::format("The staging folder could not be created: {}", staging.error()));
  const fs::path new_bundle = *staging / "new";
  const fs::path old_place = *staging / "current_app";
  if (::mkdir(new_bundle.c_str(), 0755) != 0) {
    // Saved before the cleanup, whose own system calls may overwrite errno.
    int failure = errno;
    remove_tree(*staging);
    return error(os_error_text(failure));
  }

  if (Status extracted = extract_bundle(archive, new_bundle); !extracted) {
    remove_tree(*staging);
    return extracted;
  }

  // The staging folder goes last because it holds the old bundle by then: at `new` after an
  // exchange, at `current_app` after the renames.
  auto finish = [&]() -> Status {
    steps.touch(bundle);
    remove_tree(*staging);
    return {};
  };

  // In one step where the system can: the new bundle takes the bundle's place and the old one the
  // staging folder's.
  if (steps.exchange(new_bundle, bundle) == 0) return finish();

  // Reached after any failed exchange, whatever its cause. If this rename fails too, the old
  // bundle is still in its place, so there is nothing to put back.
  if (int moved = steps.rename(bundle, old_place); moved != 0) {
    if (moved == EACCES || moved == EPERM) {
      log::write(log::Level::Debug, kLogTarget, "app installation needs admin privileges");
      Status replaced = steps.move_with_admin_rights(new_bundle, bundle, old_place);
      if (!replaced) {
        remove_tree(*staging);
        return error("Failed to move the new app into place");
      }
      return finish();
    }
    remove_tree(*staging);
    return error(os_error_text(moved));
  }

  // The old bundle is in the staging folder now; from here on it goes back if anything fails.
  auto put_back = [&](const std::string& failure) -> Status {
    // When this fails the staging folder is kept, as it holds the previous bundle, and the error
    // tells where to find it.
    if (int back = steps.rename(old_place, bundle); back != 0)
      return error(fmt::format("{}; the previous bundle could not be put back ({}) and remains at {}", failure,
                               os_error_text(back), in_quotes(old_place)));
    remove_tree(*staging);
    return error(failure);
  };
  // Something may have taken the freed name since the rename, and a folder cannot be renamed onto
  // one that is not empty. The second look is needed because remove_tree does not report failure.
  if (exists_no_follow(bundle)) {
    remove_tree(bundle);
    if (exists_no_follow(bundle)) return put_back(fmt::format("{} could not be removed", in_quotes(bundle)));
  }
  if (int placed = steps.rename(new_bundle, bundle); placed != 0) return put_back(os_error_text(placed));
  return finish();
}

}  // namespace brisel::updater
