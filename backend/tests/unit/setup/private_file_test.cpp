/*
 * Writes files into a temporary folder to check that write_private_file swaps in the new content,
 * ends with owner-only access, leaves no second entry behind, and returns an error when the target
 * folder does not exist.
 */
#include "setup/private_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../http/temp_folder.hpp"

namespace brisel::setup {
namespace {

using http::testing_support::TempFolder;

TEST(PrivateFile, ReplacesAnOpenFileWithAPrivateOneAndLeavesNothingElse) {
  TempFolder folder;
  const auto path = folder.write("Caddyfile", "old text readable by all\n");
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(write_private_file(path, "new text\n"));
  std::ifstream in(path);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "new text\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The file starts at 0644, so 0600 proves the old mode is not inherited; the mask drops the file
  // type bits in st_mode.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 1)
      << "a temporary file stayed behind";
}

TEST(PrivateFile, AMissingFolderIsAFailureThatNamesThePath) {
  TempFolder folder;
  const auto path = folder.path() / "gone" / "litestream.yml";
  Status written = write_private_file(path, "dbs: []\n");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find(path.string()), std::string::npos) << written.error();
}

}  // namespace
}  // namespace brisel::setup
