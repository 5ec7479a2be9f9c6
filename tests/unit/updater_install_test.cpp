/*
 * Installs app bundles from gzip-compressed tar archives into a temporary folder and compares the
 * resulting tree with the expected one. The fixture builds an old bundle, records its snapshot and
 * starts from the system's install steps. Tests then replace single steps with ones that return an
 * errno value, which drives `install_bundle` from the atomic swap to renaming and on to the
 * administrator's move. A successful install must give `kNewTree`, and a failed one must leave the
 * old tree as it was. The closing tests check the symlink rule and the search for the app folder
 * on their own.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <thread>

#include "shell/updater/archive.hpp"
#include "shell/updater/install.hpp"
#include "updater_support.hpp"

namespace brisel::updater {
namespace {

namespace fs = std::filesystem;
using testing::TarEntry;

// Both the top folder inside the archives and the name of the installed bundle.
const std::string kTop = "Brisel Server.app";

// The new bundle of every install here, and what it becomes on disk.
std::vector<TarEntry> new_bundle(const std::string& prefix = "") {
  // The prefix also goes into the hard link's target, because tar names hard link targets from the
  // archive's root. Symlink targets are relative to the link's own folder and stay the same.
  const std::string top = prefix + kTop;
  // The order of entries is part of the test. `Locked/file` comes before `Locked` itself, whose
  // mode 0555 has no write bit, so the folder is first made on the way and gets its mode later.
  // `info` points to a file that is archived after it.
  return {
      {TarEntry::Dir, top + "/", "", 0755},
      {TarEntry::Dir, top + "/Contents", "", 0755},
      {TarEntry::File, top + "/Contents/MacOS/brisel-desktop", "new program", 0755},  // parent made on the way
      {TarEntry::File, top + "/Contents/Resources/secret", "key", 0600},
      {TarEntry::Symlink, top + "/Contents/Resources/current", "secret", 0777},
      {TarEntry::Symlink, top + "/Contents/Resources/info", "../Info.plist", 0777},
      {TarEntry::Hardlink, top + "/Contents/Resources/again", top + "/Contents/Resources/secret", 0600},
      {TarEntry::File, top + "/Contents/Info.plist", "<plist/>", 0644},
      {TarEntry::File, top + "/Contents/Locked/file", "inside", 0644},
      {TarEntry::Dir, top + "/Contents/Locked", "", 0555},
  };
}

// `Contents/MacOS` and `Contents/Resources` have no entry of their own and come out as 755. The
// hard link `again` shows up as an ordinary file with the content and mode of `secret`.
const std::map<std::string, std::string> kNewTree = {
    {kTop, "dir 755"},
    {kTop + "/Contents", "dir 755"},
    {kTop + "/Contents/MacOS", "dir 755"},
    {kTop + "/Contents/MacOS/brisel-desktop", "file 755 new program"},
    {kTop + "/Contents/Resources", "dir 755"},
    {kTop + "/Contents/Resources/secret", "file 600 key"},
    {kTop + "/Contents/Resources/current", "link -> secret"},
    {kTop + "/Contents/Resources/info", "link -> ../Info.plist"},
    {kTop + "/Contents/Resources/again", "file 600 key"},
    {kTop + "/Contents/Info.plist", "file 644 <plist/>"},
    {kTop + "/Contents/Locked", "dir 555"},
    {kTop + "/Contents/Locked/file", "file 644 inside"},
};

// A folder holding the installed bundle (the old one), and install steps that count the touches.
class Install : public ::testing::Test {
 protected:
  // The umask is fixed so that the expected modes do not depend on the shell that runs the tests:
  // a folder made with 0777 under 022 becomes 755.
  void SetUp() override {
    ::umask(022);
    fs::create_directories(bundle / "Contents/MacOS");
    testing::write_file(bundle / "Contents/MacOS/brisel-desktop", "old program");
    fs::permissions(bundle / "Contents/MacOS/brisel-desktop", fs::perms(0755));
    testing::write_file(bundle / "Contents/Info.plist", "<old/>");
    // The new bundle has no `MacOS/info`, so this link tells the old tree from the new one.
    fs::create_symlink("../Info.plist", bundle / "Contents/MacOS/info");
    // Taken once the old bundle is complete, since `expect_untouched` compares with it.
    old_tree = testing::snapshot(dir.path());
    // Replaces the system's touch by a counter, which must be called with the installed bundle and
    // not with a staged copy.
    steps.touch = [this](const fs::path& touched) {
      EXPECT_EQ(touched, bundle);
      ++touches;
    };
  }

  // Nothing changed: the old bundle byte for byte, no staging folder left, nothing written beside.
  void expect_untouched() {
    EXPECT_EQ(testing::snapshot(dir.path()), old_tree);
    // The touch belongs to a finished install, so a failed one must not reach it.
    EXPECT_EQ(touches, 0);
  }

  // Declared before `bundle`, whose initializer uses it; members are initialized in the order of
  // declaration.
  testing::TempDir dir;
  fs::path bundle = dir.path() / kTop;
  std::map<std::string, std::string> old_tree;
  // Real steps by default, so a test replaces just those it wants to fail or to watch.
  InstallSteps steps = system_install_steps();
  int touches = 0;
};

TEST_F(Install, ReplacesTheBundleWithTheArchivedOne) {
  // The second pass replaces the bundle installed by the first, so the installer must also get rid
  // of an old bundle with a read-only folder in it.
  for (const char* prefix : {"", "./"}) {
    Status installed = install_bundle(testing::make_archive(new_bundle(prefix)), bundle, steps);
    ASSERT_TRUE(installed) << prefix << ": " << installed.error();
    EXPECT_EQ(testing::snapshot(dir.path()), kNewTree) << prefix;
    // The snapshot cannot tell a hard link from a copy. A count of 2 shows that `secret` and
    // `again` are the same file.
    EXPECT_EQ(fs::hard_link_count(bundle / "Contents/Resources/again"), 2u);
  }
  EXPECT_EQ(touches, 2);
}

TEST_F(Install, MovesTheOldBundleAsideWhereTheSystemCannotSwap) {
  // EINVAL stands for a file system that cannot swap two folders. The install must then fall back
  // to plain renames.
  steps.exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
  Status installed = install_bundle(testing::make_archive(new_bundle()), bundle, steps);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(testing::snapshot(dir.path()), kNewTree);
  EXPECT_EQ(touches, 1);
}

TEST_F(Install, PutsTheOldBundleBackWhenTheNewOneCannotTakeItsPlace) {
  steps.exchange = [](const fs::path&, const fs::path&) { return ENOSYS; };
  // Taken from a fresh set of steps, so the replacement below can still do the real renames.
  auto real_rename = system_install_steps().rename;
  int renames = 0;
  steps.rename = [&](const fs::path& from, const fs::path& to) {
    ++renames;
    // Two renames have the bundle's path as their target: the new bundle going in and the old one
    // coming back. The staged folder's name, `new`, picks out the first, so the way back still
    // works.
    if (to == bundle && from.filename() == "new") return EIO;  // after the old bundle has moved
    return real_rename(from, to);
  };
  Status installed = install_bundle(testing::make_archive(new_bundle()), bundle, steps);
  ASSERT_FALSE(installed);
  // The error is the one that stopped the install, although a successful rename followed it.
  EXPECT_EQ(installed.error(), "Input/output error (os error 5)");
  EXPECT_EQ(renames, 3);  // aside, the failed one, back
  expect_untouched();
}

TEST_F(Install, MoveRefusedForLackOfPermissionNeedsTheAdministrator) {
  steps.exchange = [](const fs::path&, const fs::path&) { return EACCES; };
  // EACCES from the swap and from the rename leads to `move_with_admin_rights`, which is still the
  // system's own step in this first half.
  steps.rename = [](const fs::path&, const fs::path&) { return EACCES; };
  Status installed = install_bundle(testing::make_archive(new_bundle()), bundle, steps);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Failed to move the new app into place");
  expect_untouched();

  // Where the administrator's move succeeds, the install is complete.
  steps.move_with_admin_rights = [](const fs::path& new_bundle, const fs::path& bundle, const fs::path& old_place) {
    // The old bundle has to leave first, because a folder cannot be renamed onto one that is not
    // empty.
    fs::rename(bundle, old_place);
    fs::rename(new_bundle, bundle);
    return Status();
  };
  ASSERT_TRUE(install_bundle(testing::make_archive(new_bundle()), bundle, steps));
  // The old bundle is gone from the temporary folder as well, so the installer clears `old_place`
  // after the administrator's move.
  EXPECT_EQ(testing::snapshot(dir.path()), kNewTree);
  EXPECT_EQ(touches, 1);
}

TEST_F(Install, OtherMoveFailuresCarryTheSystemText) {
  steps.exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
  // The very first rename fails here, so there is nothing to move back. EXDEV is no matter of
  // permission, and its own text is reported in place of the administrator's message.
  steps.rename = [](const fs::path&, const fs::path&) { return EXDEV; };
  Status installed = install_bundle(testing::make_archive(new_bundle()), bundle, steps);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Invalid cross-device link (os error 18)");
  expect_untouched();
}

struct Refused {
  const char* name;
  std::vector<TarEntry> extra;  // added to a good archive, last, so that good entries come first
  // A part of the expected message, looked up with `find`.
  const char* error_part;
};

// GoogleTest finds this function by its name and prints the case's name with a failing test, not
// the raw bytes of the struct.
void PrintTo(const Refused& refused, std::ostream* out) { *out << refused.name; }

// `WithParamInterface` adds the parameter to the existing fixture. `TestWithParam` would bring in
// a second `Test` base.
class InstallRefused : public Install, public ::testing::WithParamInterface<Refused> {};

TEST_P(InstallRefused, BeforeAnythingIsWritten) {
  auto entries = new_bundle();
  entries.insert(entries.end(), GetParam().extra.begin(), GetParam().extra.end());
  Status installed = install_bundle(testing::make_archive(entries), bundle, steps);
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find(GetParam().error_part), std::string::npos) << installed.error();
  expect_untouched();
  // This path lies one level above the temporary folder, where the snapshot does not look.
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil"));
}

// `DotDot` climbs from `Contents` past the bundle and ends beside it. In `SymlinkClimbsOut` the
// link's folder is `Contents`, so the first `..` reaches the bundle and the second leaves it. The
// names become test names, which may hold letters and digits but no spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallRefused,
    ::testing::Values(
        Refused{"DotDot", {{TarEntry::File, kTop + "/Contents/../../evil", "x", 0644}}, "leaves the bundle folder"},
        Refused{"DotDotFirst", {{TarEntry::File, "../evil", "x", 0644}}, "leaves the bundle folder"},
        Refused{"Absolute", {{TarEntry::File, "/tmp/evil", "x", 0644}}, "has an absolute path"},
        Refused{"SymlinkAbsolute", {{TarEntry::Symlink, kTop + "/Contents/passwd", "/etc/passwd", 0777}},
                "outside the bundle folder"},
        Refused{"SymlinkClimbsOut", {{TarEntry::Symlink, kTop + "/Contents/up", "../../evil", 0777}},
                "outside the bundle folder"},
        Refused{"SymlinkThroughLinkToShallowerFolder",
                // "out" stays inside by its words (Contents/Sub/here/../.. is Contents), but "here" is the
                // bundle folder itself, so on disk it leads two folders above it.
                {{TarEntry::Symlink, kTop + "/Contents/Sub/here", "../..", 0777},
                 {TarEntry::Symlink, kTop + "/Contents/Sub/out", "here/../..", 0777}},
                "outside the bundle folder"},
        Refused{"HardlinkOutside", {{TarEntry::Hardlink, kTop + "/Contents/pw", "../etc/passwd", 0644}},
                "outside the bundle folder"},
        Refused{"HardlinkAbsolute", {{TarEntry::Hardlink, kTop + "/Contents/pw", "/etc/passwd", 0644}},
                "outside the bundle folder"},
        Refused{"Device", {{TarEntry::CharDevice, kTop + "/Contents/null", "", 0666}},
                "is neither a folder, a file nor a link"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Install, RefusesArchivesThatHoldNoBundle) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> archive;
    const char* error_part;
  } cases[] = {
      {"not an archive", testing::bytes_of("definitely not gzip"), "could not be read"},
      {"not compressed", testing::make_archive(new_bundle(), /*gzip=*/false), "not gzip-compressed"},
      {"top folder only", testing::make_archive({{TarEntry::Dir, kTop + "/", "", 0755}}), "holds no files"},
      {"file at the top", testing::make_archive({{TarEntry::File, "program", "x", 0755}}), "not a folder"},
      {"truncated", [] {
         auto archive = testing::make_archive(new_bundle());
         // Half of the data keeps the gzip header, so the archive fails while being read and not
         // for lack of compression.
         archive.resize(archive.size() / 2);
         return archive;
       }(), "could not be read"},
  };
  for (const auto& c : cases) {
    Status installed = install_bundle(c.archive, bundle, steps);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_NE(installed.error().find(c.error_part), std::string::npos) << c.name << ": " << installed.error();
    // Checked after each case, because the cases share one bundle and a change by one would blur
    // the next.
    expect_untouched();
  }
}

TEST_F(Install, OneInstallAtATime) {
  // `swapping` reports that the first install has reached its swap, and `may_swap` lets it go on.
  std::promise<void> swapping, may_swap;
  auto real_exchange = steps.exchange;
  // `share()` gives a future that can be copied, which keeps the lambda copyable. The promise can
  // be set just once, so these steps serve a single install.
  steps.exchange = [&, released = may_swap.get_future().share()](const fs::path& a, const fs::path& b) {
    swapping.set_value();
    released.wait();
    return real_exchange(a, b);
  };
  const auto archive = testing::make_archive(new_bundle());
  // `launch::async` is needed: a deferred call would not start before `first.get()`, and the wait
  // on the next line would never end.
  auto first = std::async(std::launch::async, [&] { return install_bundle(archive, bundle, steps); });
  swapping.get_future().wait();

  // While the first one waits to swap.
  Status second = install_bundle(archive, bundle, system_install_steps());
  const auto tree_meanwhile = testing::snapshot(dir.path());
  // The checks come after this release. An ASSERT that returned earlier would destroy `first`,
  // whose destructor waits for a thread that is itself still waiting for `may_swap`.
  may_swap.set_value();
  Status first_done = first.get();

  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("Another update is being installed"), std::string::npos) << second.error();
  EXPECT_EQ(tree_meanwhile.count(kTop + "/Contents/MacOS/info"), 1u);  // still the old bundle
  ASSERT_TRUE(first_done) << first_done.error();
  EXPECT_EQ(testing::snapshot(dir.path()), kNewTree);
  // The lock is released with the install.
  steps = system_install_steps();
  // The system's steps have dropped the blocking swap, and this replaces their touch with one that
  // does nothing.
  steps.touch = [](const fs::path&) {};
  EXPECT_TRUE(install_bundle(archive, bundle, steps));
}

TEST(SymlinkTargets, MayClimbNoHigherThanTheBundleAndNotAfterAName) {
  struct Case {
    const char* path;
    const char* target;
    bool allowed;
  } cases[] = {
      {"X.app/Contents/Frameworks/A.framework/Current", "Versions/A", true},
      {"X.app/Contents/MacOS/tool", "../Resources/./tool", true},
      {"X.app/Contents/MacOS/tool", "../../Contents/Info.plist", true},
      {"X.app/Contents/MacOS/tool", "../../../X.app/Contents", false},
      {"X.app/top", "..", false},
      {"X.app/Contents/a", "b/../c", false},
      {"X.app/Contents/a", "", false},
  };
  // From `X.app/Contents/MacOS`, two steps up reach `X.app` and are allowed; three leave it and
  // are refused even though the path then enters `X.app` again. `b/../c` is refused because `b`
  // may itself be a link, so the words alone do not tell where `..` leads.
  for (const auto& c : cases)
    EXPECT_EQ(check_entry(EntryKind::Symlink, c.path, c.target).ok(), c.allowed) << c.path << " -> " << c.target;
}

TEST(ExtractPath, IsTheAppFolderAboveContentsMacOS) {
  auto found = extract_path_of("/Applications/Brisel Server.app/Contents/MacOS/brisel-desktop");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found.value(), fs::path("/Applications/Brisel Server.app"));
  // In turn: no app folder at all, no `MacOS` folder, another extension, an extension with no name
  // before it, and a relative path with nothing above `Contents`.
  for (const char* executable : {"/usr/local/bin/brisel-desktop", "/Applications/Brisel.app/Contents/brisel-desktop",
                                 "/x/Brisel.bundle/Contents/MacOS/brisel-desktop", "/x/.app/Contents/MacOS/brisel-desktop",
                                 "Contents/MacOS/brisel-desktop"}) {
    auto found = extract_path_of(executable);
    ASSERT_FALSE(found) << executable;
    EXPECT_EQ(found.error(), "Failed to determine updater package extract path.");
  }
}

}  // namespace
}  // namespace brisel::updater
