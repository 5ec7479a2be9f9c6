// What a setup test tells the page: success with a note, or a readable reason.
#pragma once

#include <string>

namespace brisel::setup {

struct ProbeResult {
  bool ok = false;
  std::string text;  // the note on success, the reason on failure

  static ProbeResult success(std::string note) { return {true, std::move(note)}; }
  static ProbeResult failure(std::string reason) { return {false, std::move(reason)}; }
};

}  // namespace brisel::setup
