/*
 * Keeps a launchd agent file for the running executable in the user's LaunchAgents folder.
 * ensure_launch_agent generates the wanted plist, compares it with the file on disk, and only on a
 * difference writes it and has launchctl load it. An older readable version is unloaded before it
 * is overwritten.
 */
#include "server/launch_agent.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "lib/targets.hpp"
#include "shell/config.hpp"
#include "shell/log.hpp"
#include "shell/paths.hpp"
#include "shell/process.hpp"
#include "shell/text.hpp"

namespace brisel {

namespace {

// A missing, unreadable or non-UTF-8 file all give nullopt, which the caller treats as no agent
// installed: it writes the file without an unload first.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Overwrites in place. A write that fails midway leaves a shorter file, which the next run finds
// different and writes again.
Status write_file(const std::filesystem::path& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return error(os_error_text(errno));
  std::string_view rest(content);
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may change errno, so the cause of the failed write is kept first.
      int saved = errno;
      ::close(fd);
      return error(os_error_text(saved));
    }
    // write may accept less than asked: if 600 of 1000 bytes go out, the loop continues with the
    // last 400.
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // Some file systems report a delayed write error only at close, so this counts as a failed
  // write.
  if (::close(fd) != 0) return error(os_error_text(errno));
  return {};
}

}  // namespace

// One pass over the input, so an added ampersand is not escaped again: "a&b<c" becomes
// "a&amp;b&lt;c". Quotes stay, which is fine for element text but not for attribute values.
std::string xml_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// The same inputs have to give the same bytes, because the caller compares the result with the
// installed file. SuccessfulExit false makes launchd restart the program after a failed exit, not
// after a clean one.
std::string launch_agent_plist(std::string_view label, std::string_view program_path) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "    <key>Label</key>\n"
      "    <string>{}</string>\n"
      "    <key>ProgramArguments</key>\n"
      "    <array>\n"
      "        <string>{}</string>\n"
      "    </array>\n"
      "    <key>RunAtLoad</key>\n"
      "    <true/>\n"
      "    <key>KeepAlive</key>\n"
      "    <dict>\n"
      "        <key>SuccessfulExit</key>\n"
      "        <false/>\n"
      "    </dict>\n"
      "</dict>\n"
      "</plist>\n",
      label, xml_escape(lossy_utf8(program_path)));
}

// Best effort: each failure is logged and ends the function, and startup goes on without an agent.
void ensure_launch_agent() {
  const char* opt_out = std::getenv("BRISEL_NO_LAUNCH_AGENT");
  // Only the exact value "1" opts out; "true" or an empty value does not.
  if (opt_out && std::string_view(opt_out) == "1") {
    log::info(target::kServer, "[launch-agent] BRISEL_NO_LAUNCH_AGENT=1; skipping install");
    return;
  }
  auto executable = current_executable();
  if (!executable) {
    log::warn(target::kServer, "[launch-agent] cannot resolve current exe: {}", executable.error());
    return;
  }
  auto home = home_dir();
  if (!home) {
    log::warn(target::kServer, "[launch-agent] HOME not set; skipping install");
    return;
  }
  const std::string label = baked_identifier();
  auto agent_dir = std::filesystem::path(*home) / "Library" / "LaunchAgents";
  auto agent_file = agent_dir / (label + ".plist");
  auto content = launch_agent_plist(label, executable.value().native());

  if (auto existing = read_utf8_file(agent_file)) {
    // The text contains the executable's path, so a moved application differs here and is
    // installed again.
    if (*existing == content) {
      log::info(target::kServer, "[launch-agent] already installed and up to date");
      return;
    }
    (void)run_captured("launchctl", {"unload", agent_file.string()});  // whatever it says
  }
  std::error_code ec;
  std::filesystem::create_directories(agent_dir, ec);
  if (ec) {
    log::warn(target::kServer, "[launch-agent] cannot create {}: {}", in_quotes(agent_dir), os_error_text(ec.value()));
    return;
  }
  if (auto written = write_file(agent_file, content); !written) {
    log::warn(target::kServer, "[launch-agent] cannot write {}: {}", in_quotes(agent_file), written.error());
    return;
  }
  auto loaded = run_captured("launchctl", {"load", "-w", agent_file.string()});
  // Two separate failures: launchctl could not be run at all, or it ran and reported an
  // unsuccessful status.
  if (!loaded) {
    log::warn(target::kServer, "[launch-agent] launchctl not runnable: {}", loaded.error());
  } else if (!loaded.value().status.success()) {
    log::warn(target::kServer, "[launch-agent] launchctl load failed: {}", lossy_utf8(loaded.value().err));
  } else {
    log::info(target::kServer, "[launch-agent] installed and loaded {}", in_quotes(agent_file));
  }
}

}  // namespace brisel
