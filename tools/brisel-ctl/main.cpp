// brisel-ctl: the control client of a running brisel-desktop.
//   brisel-ctl state | click ID | invoke NAME [JSON-ARGS] | events
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/config.hpp"
#include "shell/headless/control_channel.hpp"

namespace {

using nlohmann::json;
using namespace brisel;

constexpr int kUsage = 64;
constexpr int kNoInstance = 2;

int usage() {
  std::cerr << "usage: brisel-ctl state | click ID | invoke NAME [JSON-ARGS] | events\n";
  return kUsage;
}

int no_instance(const std::string& why) {
  std::cerr << "brisel-ctl: no running instance (" << why << ")\n";
  return kNoInstance;
}

// Sends one request; prints the value (when asked) or the error, and gives the exit status.
int one_request(int fd, const json& message, bool print_value) {
  auto answer = headless::request(fd, message);
  if (!answer) return no_instance(answer.error());
  const json& reply = answer.value();
  if (!reply.value("ok", false)) {
    std::cerr << reply.value("error", std::string("failed")) << "\n";
    return 1;
  }
  if (print_value) std::cout << reply["value"].dump() << std::endl;
  return 0;
}

int stream_events(int fd) {
  auto subscribed = headless::request(fd, json{{"op", "events"}});
  if (!subscribed) return no_instance(subscribed.error());
  // Scripts wait for this line before they cause events they expect to see.
  std::cerr << "brisel-ctl: listening for events" << std::endl;
  headless::LineReader reader(fd);
  for (;;) {
    auto line = reader.next();
    if (!line) return 0;  // the instance has ended
    std::cout << *line << std::endl;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  json message;
  if (command == "state" && argc == 2) {
    message = {{"op", "state"}};
  } else if (command == "click" && argc == 3) {
    message = {{"op", "click"}, {"id", argv[2]}};
  } else if (command == "invoke" && (argc == 3 || argc == 4)) {
    json args = json::object();
    if (argc == 4) {
      args = json::parse(argv[3], nullptr, false);
      if (args.is_discarded()) {
        std::cerr << "brisel-ctl: JSON-ARGS is not valid JSON\n";
        return kUsage;
      }
    }
    message = {{"op", "invoke"}, {"name", argv[2]}, {"args", args}};
  } else if (command != "events" || argc != 2) {
    return usage();
  }

  auto fd = headless::connect_control(headless::control_socket_path(baked_identifier()));
  if (!fd) return no_instance(fd.error());
  int status = command == "events" ? stream_events(*fd) : one_request(*fd, message, command != "click");
  ::close(*fd);
  return status;
}
