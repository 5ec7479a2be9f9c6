/*
 * Turns the text a workbook stores for a cell into the text to show. date_kind() tells from the
 * number format whether a number stands for a date, date_from_serial() renders it as one, and
 * general_number() renders plain numbers. Both renderers read the stored text through
 * parse_number(), so they agree on what counts as a number. The functions keep no state between
 * calls.
 */
#include "formats/xlsx_values.hpp"

#include <chrono>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace brisel::formats {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The whole text has to be a number: "12 kg" leaves end short of the last character and gives
// nothing. from_chars takes a minus but no plus, hence the strip below, and it also reads "inf"
// and "nan", which the finiteness test turns away.
std::optional<double> parse_number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint32_t> parse_row_number(std::string_view text) {
  // Seven digits suffice for 1048576 and keep the sum below at 9,999,999 at most, far from
  // overflowing 32 bits.
  if (text.empty() || text.size() > 7) return std::nullopt;
  std::uint32_t row = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    row = row * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (row == 0 || row > kMaxSheetRows) return std::nullopt;
  return row;
}

std::optional<CellPosition> parse_cell_reference(std::string_view reference) {
  std::size_t letters = 0;
  std::uint32_t column = 0;
  // Letters count in base 26 without a zero: "XFD" goes 24, 24 * 26 + 6 = 630, 630 * 26 + 4 =
  // 16384.
  while (letters < reference.size() && reference[letters] >= 'A' && reference[letters] <= 'Z') {
    // Past the last column the value only needs to stay past it, not to grow without bound.
    if (column <= kMaxSheetColumns) column = column * 26 + static_cast<std::uint32_t>(reference[letters] - 'A' + 1);
    ++letters;
  }
  if (letters == 0) return std::nullopt;
  auto row = parse_row_number(reference.substr(letters));
  if (!row) return std::nullopt;
  return CellPosition{*row, column};
}

// Rounds once, through the scientific form, then places the point by hand: 0.30000000000000004
// becomes 3.00000000000000e-01, its digits shrink to "3" and the result is "0.3".
std::string general_number(std::string_view stored) {
  auto value = parse_number(stored);
  if (!value) return std::string(stored);
  // Also catches minus zero, which would otherwise come out as "-0".
  if (*value == 0) return "0";
  // 15 significant digits, as a spreadsheet keeps them: "d.dddddddddddddde±x".
  std::string scientific = fmt::format("{:.14e}", *value);
  bool negative = scientific.front() == '-';
  std::size_t e = scientific.find('e');
  int exponent = std::atoi(scientific.c_str() + e + 1);
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i)
    if (is_digit(scientific[i])) digits += scientific[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  if (exponent < -9 || exponent > 14) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += fmt::format("E{}{:02}", exponent < 0 ? '-' : '+', std::abs(exponent));
  } else if (exponent < 0) {
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits + std::string(whole - digits.size(), '0');
    } else {
      out += digits.substr(0, whole) + "." + digits.substr(whole);
    }
  }
  return out;
}

DateKind date_kind(std::uint32_t format_id, std::string_view format_code) {
  switch (format_id) {
    case 14: case 15: case 16: case 17: return DateKind::Date;
    case 18: case 20: case 22: return DateKind::DateMinutes;
    case 19: case 21: case 45: case 46: case 47: return DateKind::DateSeconds;
    default: break;
  }
  // An m may be a month or minutes, yet it sets only date here. That is enough, because seconds
  // and hours outrank date at the end: "h:mm" gives DateMinutes, "mm:ss" DateSeconds, "mm/yy"
  // Date.
  bool date = false, hours = false, seconds = false;
  for (std::size_t i = 0; i < format_code.size(); ++i) {
    char c = format_code[i];
    if (c == '"') {
      std::size_t close = format_code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '[') {
      std::size_t close = format_code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      // Brackets hold colours and locales, or elapsed time ("[h]", "[mm]", "[ss]"), which is a time.
      std::string_view inside = format_code.substr(i + 1, close - i - 1);
      if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) {
        hours = hours || (inside.front() | 0x20) == 'h' || (inside.front() | 0x20) == 'm';
        seconds = seconds || (inside.front() | 0x20) == 's';
      }
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // an escaped literal, a space as wide as the next character, a fill character
    } else {
      switch (c | 0x20) {  // format codes are read case-insensitively
        case 'd': case 'm': case 'y': date = true; break;
        case 'h': hours = true; break;
        case 's': seconds = true; break;
        default: break;
      }
    }
  }
  if (seconds) return DateKind::DateSeconds;
  if (hours) return DateKind::DateMinutes;
  return date ? DateKind::Date : DateKind::None;
}

std::optional<std::string> date_from_serial(std::string_view stored, DateKind kind, bool date1904) {
  using namespace std::chrono;
  constexpr double kLastSerial = 2'958'466;  // 10000-01-01 from 1899-12-30
  auto serial = parse_number(stored);
  if (!serial || *serial < 0 || *serial >= kLastSerial) return std::nullopt;
  // Rounded to whole seconds before the day is split off, so a serial a hair below midnight moves
  // to the next day instead of showing 24:00. 45292.5 gives 2024-01-01 and 43,200 seconds, which
  // is 12:00.
  const auto total_seconds = static_cast<long long>(std::llround(*serial * 86'400.0));
  const sys_days epoch = date1904 ? sys_days{year{1904} / January / 1} : sys_days{year{1899} / December / 30};
  const sys_days day = epoch + days{total_seconds / 86'400};
  const year_month_day date{day};
  // The serial limit fits the 1899 epoch. The 1904 epoch lies 1,462 days later, and rounding can
  // also reach the year 10000, so the year is tested again.
  if (static_cast<int>(date.year()) > 9999) return std::nullopt;
  std::string out = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  const long long in_day = total_seconds % 86'400;
  if (kind == DateKind::DateMinutes || kind == DateKind::DateSeconds) {
    out += fmt::format(" {:02}:{:02}", in_day / 3600, in_day / 60 % 60);
  }
  if (kind == DateKind::DateSeconds) out += fmt::format(":{:02}", in_day % 60);
  return out;
}

}  // namespace brisel::formats
