// Semantic versions (semver.org 2.0.0) and their order, with build metadata as the last tie-break.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace brisel::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers; none for a release
  std::vector<std::string> build;  // build metadata identifiers

  // Exactly "MAJOR.MINOR.PATCH[-PRE][+BUILD]": no prefix, no spaces, no leading zeros in numbers.
  static Result<Version> parse(std::string_view text);
  // A manifest's form: any number of leading "v" characters is dropped first.
  static Result<Version> parse_lenient(std::string_view text);

  std::string to_string() const;

  // Major, minor, patch; a release above its pre-releases; pre-release identifiers in semver order;
  // then build metadata identifiers in the same way (no build metadata sorts first).
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

}  // namespace brisel::updater
