// The backup folder test: an absolute path to a folder this service can write in.
#pragma once

#include <string>

#include "setup/probe_result.hpp"

namespace brisel::setup {

// Creates and removes a file in the folder to prove it writable; the note gives the free space.
ProbeResult probe_folder(const std::string& directory);

}  // namespace brisel::setup
