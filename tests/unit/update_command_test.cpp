#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "updater/update_command.hpp"

namespace brisel {
namespace {

namespace fs = std::filesystem;

std::string location_message(const fs::path& folder, const std::string& error) {
  return "Mise à jour impossible : droits insuffisants pour « " + folder.string() + " » (" + error +
         "). Réinstallez Brisel depuis le compte qui l'exécute (administrateur), ou dans le dossier Applications "
         "de ce compte.";
}

// The access test is injected, so the outcome is the same for root (who may write anywhere) and
// for any other account.
TEST(InstallLocation, NamesTheFirstFolderThisAccountCannotWrite) {
  const fs::path bundle = "/Applications/Brisel Server.app";
  struct Case {
    const char* name;
    std::vector<std::pair<fs::path, int>> refused;  // folder → errno of the refusal
    std::optional<std::string> expected;
  } cases[] = {
      {"folder refused", {{"/Applications", EACCES}},
       location_message("/Applications", "Permission denied (os error 13)")},
      {"bundle refused", {{bundle, EROFS}}, location_message(bundle, "Read-only file system (os error 30)")},
      {"both refused: the folder first", {{"/Applications", EPERM}, {bundle, EACCES}},
       location_message("/Applications", "Operation not permitted (os error 1)")},
      {"both writable", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> asked;
    auto problem = install_location_problem(bundle, [&](const fs::path& folder) {
      asked.push_back(folder);
      for (const auto& [path, refusal] : c.refused)
        if (path == folder) return refusal;
      return 0;
    });
    EXPECT_EQ(problem, c.expected) << c.name;
    EXPECT_EQ(asked.front(), "/Applications") << c.name;
  }
}

TEST(InstallLocation, ABundleWithoutParentIsNotTested) {
  bool asked = false;
  EXPECT_FALSE(install_location_problem("/", [&](const fs::path&) {
    asked = true;
    return EACCES;
  }));
  EXPECT_FALSE(asked);
}

// The operating system's test, on folders whose answer does not depend on the account.
TEST(InstallLocation, TheSystemTestRefusesAMissingFolderAndAcceptsAnOwnOne) {
  const fs::path missing = fs::temp_directory_path() / ("brisel-missing-" + std::to_string(::getpid()));
  fs::remove_all(missing);
  EXPECT_EQ(install_location_problem(missing / "Brisel Server.app"),
            location_message(missing, "No such file or directory (os error 2)"));

  const fs::path own = fs::temp_directory_path() / ("brisel-location-" + std::to_string(::getpid()));
  fs::create_directories(own / "Brisel Server.app");
  EXPECT_FALSE(install_location_problem(own / "Brisel Server.app"));
  fs::remove_all(own);
}

TEST(CurrentBundle, ATestProgramOutsideABundleHasNone) {
  // This test binary lies in a build folder, not in Contents/MacOS of an .app.
  EXPECT_FALSE(current_bundle());
}

}  // namespace
}  // namespace brisel
