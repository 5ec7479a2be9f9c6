/*
 * Checks which interpreter find_python_from picks and how it spells the result. The file lookup is
 * a set of strings, so no test depends on the disk.
 */
#include <gtest/gtest.h>

#include <set>

#include "fastapi/backend.hpp"

namespace brisel {
namespace {

// Paths are compared as text, so each entry must be spelled as the search asks for it, with its
// ".." parts still in place.
std::optional<PythonVenv> search(const std::string& cwd, std::set<std::string> existing) {
  return find_python_from(cwd, [&](const std::filesystem::path& p) { return existing.count(p.string()) > 0; });
}

// Both candidates exist, and the one two levels up beats the one in the working directory itself.
TEST(FindPython, TheFarthestCandidateWins) {
  auto venv = search("/work/proj/apps/desktop", {"/work/proj/apps/desktop/../../.venv/bin/python",
                                                 "/work/proj/apps/desktop/.venv/bin/python"});
  ASSERT_TRUE(venv);
  EXPECT_EQ(venv->interpreter, "/work/proj/.venv/bin/python");
  EXPECT_EQ(venv->project_root, "/work/proj");
}

TEST(FindPython, CandidatesInOrderAndNormalisedByTextAlone) {
  struct Case {
    std::string cwd;
    std::string existing;
    std::string interpreter;
    std::string root;
  };
  // Only one candidate exists per case, so each shows one step of the search: two levels up, one
  // level up, or the directory itself.
  const Case cases[] = {
      {"/p/src", "/p/src/../.venv/bin/python", "/p/.venv/bin/python", "/p"},
      {"/p", "/p/.venv/bin/python", "/p/.venv/bin/python", "/p"},
      {"/p/./a/b", "/p/./a/b/../../.venv/bin/python", "/p/.venv/bin/python", "/p"},
      // ".." at the root has nothing to take away
      {"/a", "/a/../../.venv/bin/python", "/.venv/bin/python", "/"},
      // links are not resolved: a "link" component stays as text
      {"/p/link/x", "/p/link/x/../.venv/bin/python", "/p/link/.venv/bin/python", "/p/link"},
  };
  for (const auto& c : cases) {
    auto venv = search(c.cwd, {c.existing});
    ASSERT_TRUE(venv) << c.cwd;
    EXPECT_EQ(venv->interpreter.string(), c.interpreter) << c.cwd;
    EXPECT_EQ(venv->project_root.string(), c.root) << c.cwd;
  }
}

// The directory must be called ".venv"; a plain "venv" does not count.
TEST(FindPython, NothingFound) { EXPECT_FALSE(search("/p", {"/p/venv/bin/python"})); }

}  // namespace
}  // namespace brisel
