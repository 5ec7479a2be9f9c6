/*
 * Reads version text into numbers and identifier lists, writes it back, and orders two versions.
 * Version::parse cuts the text from the right: build metadata, then pre-release, then the three
 * numbers. The helpers return bare reasons, which it wraps with the text it was given. Identifiers
 * are kept as text, so to_string gives back exactly what parse read, and their numeric meaning is
 * worked out again at each comparison.
 */
#include "shell/updater/version.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace brisel::updater {

namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
  if (!is_digits(text)) return error(fmt::format("the {} number must be a non-empty number", what));
  if (text.size() > 1 && text[0] == '0') return error(fmt::format("the {} number has a leading zero", what));
  std::uint64_t value = 0;
  for (char c : text) {
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. With value
    // 1844674407370955161, digit 5 still fits and gives UINT64_MAX; digit 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return error(fmt::format("the {} number is too large", what));
    value = value * 10 + digit;
  }
  return value;
}

Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool pre_release) {
  std::vector<std::string> out;
  const char* what = pre_release ? "pre-release" : "build metadata";
  while (true) {
    size_t dot = text.find('.');
    // Without a dot, substr(0, npos) takes all that is left, so the last identifier passes the
    // same checks. "rc." leaves an empty last part and is refused.
    std::string_view part = text.substr(0, dot);
    if (part.empty()) return error(fmt::format("empty identifier in the {}", what));
    if (!std::all_of(part.begin(), part.end(), is_identifier_char))
      return error(fmt::format("unexpected character in the {}", what));
    // Only wholly numeric identifiers are refused: "01" fails, while "0" and "01a" pass, as does
    // "007" in build metadata.
    if (pre_release && part.size() > 1 && part[0] == '0' && is_digits(part))
      return error("numeric pre-release identifier with a leading zero");
    out.emplace_back(part);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

// Numeric identifiers compare as numbers and sort before alphanumeric ones, which compare as ASCII.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool a_number = is_digits(a), b_number = is_digits(b);
  // Digits are compared as text, so a number of any length is ordered without overflow: "10" is
  // above "9" by length, "12" above "11" by its digits.
  if (a_number && b_number) {
    // Without leading zeros (build metadata may have them) the longer number is the greater one.
    std::string_view x = a, y = b;
    while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
    while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
    if (auto by_length = x.size() <=> y.size(); by_length != 0) return by_length;
    if (auto by_digits = x.compare(y) <=> 0; by_digits != 0) return by_digits;
    // The values are equal but the zeros may differ, as in "07" and "7". The longer text is
    // greater, so only identical identifiers compare equal.
    return a.size() <=> b.size();
  }
  if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (auto order = compare_identifier(a[i], b[i]); order != 0) return order;
  // All shared positions are equal, so the longer list is greater: "rc" comes before "rc.1".
  return a.size() <=> b.size();
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
  auto fail = [&](const std::string& why) { return error(fmt::format("invalid version `{}`: {}", text, why)); };
  if (text.empty()) return fail("empty text");
  std::string_view rest = text;
  std::string_view build_text, pre_text;
  // The flags tell "1.0.0-" from "1.0.0": the empty part after the dash must still reach
  // parse_identifiers, which refuses it.
  bool has_build = false, has_pre = false;
  // The plus is cut off before the dash is looked for, because build metadata may contain dashes:
  // "1.0.0+a-b" has no pre-release.
  if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build_text = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    has_build = true;
  }
  if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
    pre_text = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }

  Version version;
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  const char* names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    size_t dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos))
      return fail("expected three numbers separated by dots");
    auto number = parse_number(rest.substr(0, dot), names[i]);
    if (!number) return fail(number.error());
    *fields[i] = *number;
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  if (has_pre) {
    auto pre = parse_identifiers(pre_text, true);
    if (!pre) return fail(pre.error());
    version.pre = std::move(pre.value());
  }
  if (has_build) {
    auto build = parse_identifiers(build_text, false);
    if (!build) return fail(build.error());
    version.build = std::move(build.value());
  }
  return version;
}

// Text made only of "v" becomes empty and fails in parse. An error quotes the text without its
// prefix.
Result<Version> Version::parse_lenient(std::string_view text) {
  size_t vs = text.find_first_not_of('v');
  return parse(vs == std::string_view::npos ? std::string_view() : text.substr(vs));
}

std::string Version::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) out += fmt::format("-{}", fmt::join(pre, "."));
  if (!build.empty()) out += fmt::format("+{}", fmt::join(build, "."));
  return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  // Settled before the lists are compared, since compare_identifiers would put the empty list, the
  // release, first.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto order = compare_identifiers(a.pre, b.pre); order != 0) return order;
  return compare_identifiers(a.build, b.build);
}

}  // namespace brisel::updater
