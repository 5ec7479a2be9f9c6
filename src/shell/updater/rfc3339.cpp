/*
 * Checks a date-time by fixed positions: the date and time fields up to the seconds sit at known
 * offsets, and only the fraction and the zone after them are scanned with a moving position. Shape
 * is tested before ranges, and the text must end right after the zone.
 */
#include "shell/updater/rfc3339.hpp"

namespace brisel::updater {

namespace {

// Reads `count` digits at `pos` into `value`; false when they are not all digits.
bool digits(std::string_view text, size_t pos, size_t count, int& value) {
  // Tested before any read, so a text that is too short fails here rather than being read past its
  // end.
  if (pos + count > text.size()) return false;
  value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool at(std::string_view text, size_t pos, char c) { return pos < text.size() && text[pos] == c; }

// The month must be 1 to 12, as it indexes the table. 2000 is a leap year (divisible by 400), 1900
// is not.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool is_rfc3339(std::string_view text) {
  int year, month, day, hour, minute, second;
  if (!digits(text, 0, 4, year) || !at(text, 4, '-') || !digits(text, 5, 2, month) || !at(text, 7, '-') ||
      !digits(text, 8, 2, day))
    return false;
  if (!(at(text, 10, 'T') || at(text, 10, 't'))) return false;
  if (!digits(text, 11, 2, hour) || !at(text, 13, ':') || !digits(text, 14, 2, minute) || !at(text, 16, ':') ||
      !digits(text, 17, 2, second))
    return false;
  // The month test stands before the call to days_in_month and short-circuits it for a month such
  // as 00 or 13.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  // A leap second may come at any hour, because an offset shifts the local time away from UTC
  // midnight.
  if (hour > 23 || minute > 59 || second > 60 || (second == 60 && minute != 59)) return false;

  // "2024-05-01T12:30:00" is 19 characters long, so a fraction or the zone starts here.
  size_t pos = 19;
  if (at(text, pos, '.')) {
    size_t start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    // A dot needs at least one digit after it.
    if (pos == start) return false;
  }
  if (at(text, pos, 'Z') || at(text, pos, 'z')) return pos + 1 == text.size();
  if (!(at(text, pos, '+') || at(text, pos, '-'))) return false;
  int offset_hours, offset_minutes;
  if (!digits(text, pos + 1, 2, offset_hours) || !at(text, pos + 3, ':') || !digits(text, pos + 4, 2, offset_minutes))
    return false;
  // An offset such as "+02:00" takes six characters, and nothing may follow it.
  return offset_hours <= 23 && offset_minutes <= 59 && pos + 6 == text.size();
}

}  // namespace brisel::updater
