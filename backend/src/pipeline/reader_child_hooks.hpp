// Faults a test can make the reader process commit, to see that the service survives them. Chosen
// by BRISEL_READER_TEST_CRASH in the child's environment, which the service never sets:
//   segv       dies of SIGSEGV            loop   spins on the CPU for ever
//   hang       sleeps for ever            alloc  takes memory until none is left
//   inherited  answers with what it got from its parent (descriptors, environment, limits)
#pragma once

#include <optional>
#include <string>

namespace brisel::pipeline {

// Does nothing when the variable is not set; `frame_fd` is the child's own answer descriptor.
std::optional<std::string> run_reader_test_hook(int frame_fd);

}  // namespace brisel::pipeline
