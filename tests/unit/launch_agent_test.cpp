/*
 * Checks the property list text that launch_agent_plist builds from a label and a program path,
 * first as a whole and then for the escaping of the path.
 */
#include <gtest/gtest.h>

#include "server/launch_agent.hpp"

namespace brisel {
namespace {

// The whole text is compared, so a change of indentation or key order fails too. SuccessfulExit
// set to false under KeepAlive makes launchd start the program again after a failed exit, but not
// after a clean one.
TEST(LaunchAgent, PlistIsTheAgentFileLineForLine) {
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "    <key>Label</key>\n"
      "    <string>fr.brisel.server</string>\n"
      "    <key>ProgramArguments</key>\n"
      "    <array>\n"
      "        <string>/Applications/Brisel Server.app/Contents/MacOS/brisel-desktop</string>\n"
      "    </array>\n"
      "    <key>RunAtLoad</key>\n"
      "    <true/>\n"
      "    <key>KeepAlive</key>\n"
      "    <dict>\n"
      "        <key>SuccessfulExit</key>\n"
      "        <false/>\n"
      "    </dict>\n"
      "</dict>\n"
      "</plist>\n";
  EXPECT_EQ(launch_agent_plist("fr.brisel.server", "/Applications/Brisel Server.app/Contents/MacOS/brisel-desktop"),
            expected);
}

TEST(LaunchAgent, ProgramPathIsEscapedForXml) {
  struct Case {
    std::string path;
    std::string written;
  };
  // Quotes may stay as they are inside element text. The byte 0xFF is never valid in UTF-8 and
  // becomes U+FFFD, written as EF BF BD.
  const Case cases[] = {
      {"/a&b/<x>/prog", "/a&amp;b/&lt;x&gt;/prog"},
      {"/already/&lt;escaped", "/already/&amp;lt;escaped"},  // escaped again, never trusted
      {"/quotes\"and'apostrophes", "/quotes\"and'apostrophes"},
      {std::string("/bad/\xff/utf8"), "/bad/\xEF\xBF\xBD/utf8"},
  };
  for (const auto& c : cases) {
    auto plist = launch_agent_plist("id", c.path);
    EXPECT_NE(plist.find("        <string>" + c.written + "</string>\n"), std::string::npos) << c.path;
  }
}

}  // namespace
}  // namespace brisel
