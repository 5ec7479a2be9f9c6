// Identifiers, contact details, dates and postal addresses: one pass of a combined regular expression
// over the text, then each match's check rule (key, checksum, value ranges) decides its type.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "detect/candidate.hpp"
#include "shell/result.hpp"

#include <re2/re2.h>
#include <re2/set.h>

namespace brisel::detect {

class Gazetteers;

class IdentifierFinder {
 public:
  static Result<IdentifierFinder> make();
  IdentifierFinder(IdentifierFinder&&) noexcept;
  IdentifierFinder& operator=(IdentifierFinder&&) noexcept;
  ~IdentifierFinder();

  // Appends what it finds; the lists tell where a town's name ends after a postcode.
  void find(std::string_view text, const Gazetteers& lists, std::vector<Candidate>& out) const;

  enum class Kind;

 private:
  IdentifierFinder() = default;
  // The datum starting exactly at start, if any alternative's check rule holds there.
  bool try_at(std::string_view text, std::size_t start, const Gazetteers& lists, Candidate& found) const;
  bool accept(Kind kind, std::string_view text, std::size_t start, std::size_t end, const Gazetteers& lists,
              Candidate& found) const;

  std::unique_ptr<re2::RE2> combined_;
  // The alternatives matching a whole piece: the lowest of them is the one the combined pattern took.
  std::unique_ptr<re2::RE2::Set> which_;
  std::vector<std::unique_ptr<re2::RE2>> alone_;  // each alternative, for retries at one start
  std::vector<Kind> kinds_;
};

}  // namespace brisel::detect
