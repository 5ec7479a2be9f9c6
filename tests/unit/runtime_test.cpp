// The boundaries of tasks and threads: an exception that escapes one is logged as an Error line and the
// program goes on.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "shell/log.hpp"
#include "shell/runtime.hpp"

namespace brisel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kWaitLimit = 20s;  // only bounds a hang

class RuntimeBoundaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brisel-runtime-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_TRUE(log::open_file(dir_, "test.log"));
  }
  void TearDown() override {
    log::close_file();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string log_text() const {
    std::ifstream in(dir_ / "test.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool logged(const std::string& line_end) const {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (log_text().find(line_end + "\n") != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  fs::path dir_;
};

TEST_F(RuntimeBoundaryTest, AThrowingTaskIsLoggedAndThePoolKeepsServing) {
  // More throwing tasks than the pool has threads: a task that took its thread down would leave none.
  for (int i = 0; i < 8; ++i) spawn_task([] { throw std::runtime_error("the pass broke"); });
  spawn_task([] { throw 42; });
  std::promise<void> served;
  spawn_task([&] { served.set_value(); });
  ASSERT_EQ(served.get_future().wait_for(kWaitLimit), std::future_status::ready);

  EXPECT_TRUE(logged("[brisel_desktop_lib][ERROR] a task ended with an exception: the pass broke")) << log_text();
  EXPECT_TRUE(logged("[ERROR] a task ended with an exception: an exception that is not a std::exception"))
      << log_text();
}

TEST_F(RuntimeBoundaryTest, AThrowingThreadIsLoggedAndEndsAlone) {
  spawn_thread([] { throw std::logic_error("the watcher broke"); });
  EXPECT_TRUE(logged("[brisel_desktop_lib][ERROR] a thread ended with an exception: the watcher broke")) << log_text();
  std::promise<void> ran;
  spawn_thread([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(kWaitLimit), std::future_status::ready);
}

}  // namespace
}  // namespace brisel
