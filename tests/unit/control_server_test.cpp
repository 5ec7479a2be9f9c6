// The control socket's server on a real event loop and real sockets: answers that carry text which is
// not UTF-8, handlers that throw, answers larger than the socket takes at once, clients that stop
// reading.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "shell/headless/control_channel.hpp"
#include "shell/headless/control_server.hpp"
#include "shell/headless/event_loop.hpp"
#include "shell/log.hpp"

namespace brisel::headless {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Only bounds a hang.
constexpr auto kWaitLimit = 20s;

class ControlServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brisel-control-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_TRUE(log::open_file(dir_, "test.log"));
  }
  void TearDown() override {
    if (loop_thread_.joinable()) {
      loop_.post([this] { loop_.stop(); });
      loop_thread_.join();
    }
    server_.reset();
    log::close_file();
    fs::remove_all(dir_);
  }

  // Listens with these state and click handlers (commands and hand-overs answer null) and runs the loop
  // on its own thread.
  void start(std::function<json()> state,
             std::function<Status(const std::string&)> click = [](const std::string&) { return Status(); }) {
    ControlHandlers handlers;
    handlers.state = std::move(state);
    handlers.click = std::move(click);
    handlers.invoke = [](const std::string&, json, std::function<void(Result<json>)> done) { done(json(nullptr)); };
    handlers.handover = [](std::vector<std::string>, std::string) {};
    server_ = std::make_unique<ControlServer>(loop_, std::move(handlers));
    ASSERT_TRUE(server_->listen(socket_path()));
    loop_thread_ = std::thread([this] { loop_.run(); });
  }

  // Returns once every task posted before has run.
  void settle() {
    auto done = std::make_shared<std::promise<void>>();
    loop_.post([done] { done->set_value(); });
    ASSERT_EQ(done->get_future().wait_for(kWaitLimit), std::future_status::ready);
  }

  fs::path socket_path() const { return dir_ / "private" / "control.sock"; }

  int connect() {
    auto fd = connect_control(socket_path(), kWaitLimit);
    EXPECT_TRUE(fd) << fd.error();
    return fd ? *fd : -1;
  }

  json ask(const json& message) {
    int fd = connect();
    auto answer = request(fd, message);
    ::close(fd);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? answer.value() : json();
  }

  // Reads until the server closes the connection; gives the bytes received.
  static std::string read_to_end(int fd) {
    std::string received;
    char chunk[65536];
    for (;;) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return received;  // end of stream, a reset, or the wait limit
      received.append(chunk, static_cast<size_t>(n));
    }
  }

  std::string log_text() const {
    std::ifstream in(dir_ / "test.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  EventLoop loop_;
  std::unique_ptr<ControlServer> server_;
  std::thread loop_thread_;
};

TEST_F(ControlServerTest, TextThatIsNotUtf8IsRepairedInAnswersAndEvents) {
  start([] { return json{{"title", "caf\xe9 \xff!"}}; },
        [](const std::string&) -> Status { return error("no item \"\xc3\""); });
  EXPECT_EQ(ask({{"op", "state"}}), json({{"ok", true}, {"value", {{"title", "caf\uFFFD \uFFFD!"}}}}));
  EXPECT_EQ(ask({{"op", "click"}, {"id", "x"}}), json({{"ok", false}, {"error", "no item \"\uFFFD\""}}));

  int listener = connect();
  ASSERT_TRUE(request(listener, {{"op", "events"}}));
  loop_.post([this] { server_->broadcast("title", "\x80 end"); });
  LineReader lines(listener);
  auto event = lines.next();
  ASSERT_TRUE(event) << event.error();
  EXPECT_EQ(json::parse(*event), json({{"event", "title"}, {"payload", "\uFFFD end"}}));
  ::close(listener);
}

TEST_F(ControlServerTest, WhatAHandlerOrTaskThrowsIsAnsweredAndLoggedAndTheLoopGoesOn) {
  std::atomic<int> states{0};
  start(
      [&] {
        if (states++ == 0) throw std::runtime_error("state broke");
        return json("fine");
      },
      [](const std::string&) -> Status { throw 42; });
  EXPECT_EQ(ask({{"op", "state"}}), json({{"ok", false}, {"error", "the request failed: state broke"}}));
  EXPECT_EQ(ask({{"op", "click"}, {"id", "x"}}),
            json({{"ok", false}, {"error", "the request failed: unknown exception"}}));

  bool later_task_ran = false;
  loop_.post([] { throw std::logic_error("task broke"); });
  loop_.post([&] { later_task_ran = true; });
  settle();
  EXPECT_TRUE(later_task_ran);
  EXPECT_EQ(ask({{"op", "state"}}), json({{"ok", true}, {"value", "fine"}}));

  const std::string log = log_text();
  for (const char* line : {"[ERROR] control request failed: state broke",
                           "[ERROR] control request failed: unknown exception",
                           "[ERROR] event loop task failed: task broke"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(ControlServerTest, AnswersLargerThanTheSocketTakesAtOnceArriveWhole) {
  std::atomic<size_t> size{0};
  start([&] { return json(std::string(size.load(), 'x')); });
  // Each case is more than the socket takes at once, so the rest goes out as the client reads: two
  // answers together under the pending-output bound, and one answer over it, which is never cut.
  const std::vector<std::pair<size_t, int>> cases{{size_t{400} << 10, 2}, {kMaxPendingOutputBytes * 2, 1}};
  for (const auto& [answer_size, requests] : cases) {
    SCOPED_TRACE(answer_size);
    size = answer_size;
    int fd = connect();
    std::string lines = R"({"op":"state"})";
    for (int i = 1; i < requests; ++i) lines += "\n" R"({"op":"state"})";
    ASSERT_TRUE(send_line(fd, lines));  // which ends the last line
    LineReader answers(fd);
    for (int i = 0; i < requests; ++i) {
      auto line = answers.next();
      ASSERT_TRUE(line) << line.error();
      EXPECT_EQ(json::parse(*line), json({{"ok", true}, {"value", std::string(answer_size, 'x')}}));
    }
    ::close(fd);
  }
}

TEST_F(ControlServerTest, AClientThatStopsReadingIsDroppedWhileOthersAreServed) {
  const std::string chunk(64 << 10, 'y');
  start([&] { return json(chunk); });
  struct Case {
    const char* name;
    std::function<void(int fd)> flood;  // fills what the server holds for `fd`, which reads nothing
  };
  const std::vector<Case> cases{
      {"requests",
       [](int fd) {
         std::string many = R"({"op":"state"})";
         for (int i = 1; i < 100; ++i) many += "\n" R"({"op":"state"})";
         ASSERT_TRUE(send_line(fd, many));
       }},
      {"events",
       [&](int fd) {
         ASSERT_TRUE(request(fd, {{"op", "events"}}));
         for (int i = 0; i < 100; ++i) loop_.post([&] { server_->broadcast("tick", chunk); });
         settle();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int flooder = connect();
    c.flood(flooder);
    // The loop is not stalled by the flooder: another client is answered.
    EXPECT_EQ(ask({{"op", "state"}}), json({{"ok", true}, {"value", chunk}}));
    // What reached the flooder before it was dropped is far less than everything it was sent.
    const std::string received = read_to_end(flooder);
    EXPECT_LT(received.size(), 100 * chunk.size() / 2);
    EXPECT_GT(received.size(), 0u);
    ::close(flooder);
  }
  EXPECT_NE(log_text().find("[WARN] control client dropped: it does not read its answers"), std::string::npos)
      << log_text();
}

}  // namespace
}  // namespace brisel::headless
