/*
 * Checks the layout of a log line and the size rule that decides when the log file starts over,
 * both with fixed inputs and no real file.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "shell/log.hpp"

namespace brisel::log {
namespace {

TEST(Log, LineFormatIsUtcWithTargetAndLevel) {
  // 2026-03-05 04:07:09 UTC
  auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1772683629));
  // The newline is part of the result.
  EXPECT_EQ(format_line(Level::Info, "brisel_desktop_lib::server", "[caddy] starting", when),
            "[2026-03-05][04:07:09][brisel_desktop_lib::server][INFO] [caddy] starting\n");
  EXPECT_EQ(format_line(Level::Warn, "t", "m", when), "[2026-03-05][04:07:09][t][WARN] m\n");
  EXPECT_EQ(format_line(Level::Error, "t", "m", when), "[2026-03-05][04:07:09][t][ERROR] m\n");
}

TEST(Log, FileStartsAfreshOnlyWhenABatchWouldPassTheLimit) {
  struct Case {
    std::uint64_t size, batch;
    bool restart;
  };
  const Case cases[] = {
      {0, 50000, false},     // an empty file takes any batch
      {39990, 10, false},    // exactly 40000 is allowed
      {39990, 11, true},     // one byte past
      {100, 39900, false},
      {100, 39901, true},
  };
  // The sum decides: 100 + 39900 = 40000 still fits, 100 + 39901 does not. The empty file is the
  // exception, as restarting it would gain no room.
  for (const auto& c : cases) EXPECT_EQ(file_must_restart(c.size, c.batch), c.restart) << c.size << "+" << c.batch;
}

}  // namespace
}  // namespace brisel::log
