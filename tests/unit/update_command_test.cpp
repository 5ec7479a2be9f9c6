#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "updater/update_command.hpp"

namespace brisel {
namespace {

namespace fs = std::filesystem;

// The location test as an account that may not write `folder`'s contents. Root may write anywhere,
// so as root the test runs in a child that has become "nobody".
std::optional<std::string> problem_as_other_account(const fs::path& bundle) {
  if (::geteuid() != 0) return install_location_problem(bundle);
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
    auto problem = install_location_problem(bundle);
    std::string answer = problem ? "1" + *problem : "0";
    ssize_t written = ::write(pipe_fds[1], answer.data(), answer.size());
    _exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 3);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buffer[1024];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (answer.empty() || answer[0] == '0') return std::nullopt;
  return answer.substr(1);
}

class InstallLocation : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("brisel-location-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "Applications" / "Brisel Server.app");
    ::chmod(root.c_str(), 0755);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(InstallLocation, AFolderOfAnotherAccountNamesThatFolder) {
  auto bundle = root / "Applications" / "Brisel Server.app";
  ::chmod((root / "Applications").c_str(), 0755);  // owned by this account, not writable by the other
  auto problem = problem_as_other_account(bundle);
  ASSERT_TRUE(problem);
  EXPECT_EQ(*problem, "Mise à jour impossible : droits insuffisants pour « " + (root / "Applications").string() +
                          " » (Permission denied (os error 13)). Réinstallez Brisel depuis le compte qui l'exécute "
                          "(administrateur), ou dans le dossier Applications de ce compte.");
}

TEST_F(InstallLocation, TheBundleItselfIsTestedAfterItsFolder) {
  auto bundle = root / "Applications" / "Brisel Server.app";
  ::chmod((root / "Applications").c_str(), 0777);
  ::chmod(bundle.c_str(), 0755);
  auto problem = problem_as_other_account(bundle);
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("« " + bundle.string() + " »"), std::string::npos);
}

TEST_F(InstallLocation, WritableFolderAndBundleGiveNoProblem) {
  auto bundle = root / "Applications" / "Brisel Server.app";
  ::chmod((root / "Applications").c_str(), 0777);
  ::chmod(bundle.c_str(), 0777);
  EXPECT_FALSE(problem_as_other_account(bundle));
  EXPECT_FALSE(install_location_problem("/"));  // no parent: nothing to test
}

TEST(CurrentBundle, ATestProgramOutsideABundleHasNone) {
  // This test binary lies in a build folder, not in Contents/MacOS of an .app.
  EXPECT_FALSE(current_bundle());
}

}  // namespace
}  // namespace brisel
