/*
 * Pins the exact strings and verdicts of the text and process helpers, each test calling pure
 * functions on fixed input, so that any change of wording or quoting fails here.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "shell/process.hpp"
#include "shell/text.hpp"

namespace brisel {
namespace {

// Newline and tab get short escapes, while byte 0x07 becomes its hex value in braces, without
// leading zeros. An empty path still shows as a pair of quotes.
TEST(Text, QuotedPathsEscapeQuotesBackslashesAndControls) {
  struct Case {
    std::string raw;
    std::string shown;
  };
  const Case cases[] = {
      {"/home/a/Library/Application Support/BriselServer", "\"/home/a/Library/Application Support/BriselServer\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"line\nbreak\ttab", "\"line\\nbreak\\ttab\""},
      {"bell\x07", "\"bell\\u{7}\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(in_quotes(c.raw), c.shown);
}

TEST(Text, SystemErrorsCarryTheirNumber) {
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
}

TEST(Text, DurationsInTheirShortestUnit) {
  using namespace std::chrono;
  EXPECT_EQ(duration_text(seconds(120)), "120s");
  EXPECT_EQ(duration_text(seconds(5)), "5s");
  EXPECT_EQ(duration_text(milliseconds(300)), "300ms");
  EXPECT_EQ(duration_text(milliseconds(1500)), "1.5s");
}

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("Réglages… ✓"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));        // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));    // surrogate
  EXPECT_FALSE(is_valid_utf8("\xE2\x80"));        // cut short
  // The literal is split because b is a hex digit and would otherwise join the \xFF escape. The
  // one bad byte becomes the three bytes of U+FFFD.
  EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

// The flag tells an exit code (true) from a signal number (false); success needs both an exit and
// code 0.
TEST(Process, ExitStatusInThePlatformsWords) {
  EXPECT_EQ((ExitStatus{true, 3}).to_string(), "exit status: 3");
  EXPECT_EQ((ExitStatus{false, 9}).to_string(), "signal: 9 (SIGKILL)");
  EXPECT_TRUE((ExitStatus{true, 0}).success());
  EXPECT_FALSE((ExitStatus{false, 15}).success());
}

TEST(Process, CommandRendersVariablesProgramAndArguments) {
  Command command;
  command.program = "/r/caddy/caddy";
  command.args = {"run", "--config", "/d/Caddyfile"};
  command.env = {{"HOME", "/d/caddy home"}};
  EXPECT_EQ(command.render(), "HOME=\"/d/caddy home\" \"/r/caddy/caddy\" \"run\" \"--config\" \"/d/Caddyfile\"");
}

}  // namespace
}  // namespace brisel
