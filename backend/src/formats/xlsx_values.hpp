// How a spreadsheet cell's stored value is shown: cell references, numbers in the General format,
// and date serials under a date format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::formats {

inline constexpr std::uint32_t kMaxSheetColumns = 16'384;  // "XFD"
inline constexpr std::uint32_t kMaxSheetRows = 1'048'576;

struct CellPosition {
  std::uint32_t row = 0;     // from 1
  std::uint32_t column = 0;  // from 1; may exceed kMaxSheetColumns, which the caller refuses
};

// "B3" gives row 3, column 2. Nothing for anything else: lower case, no row, a row of 0 or past
// kMaxSheetRows, letters after digits. Columns past "XFD" are given (capped just past the limit) so
// that the caller can say what is wrong.
std::optional<CellPosition> parse_cell_reference(std::string_view reference);

// A row number as written in a row's "r" attribute, within 1..kMaxSheetRows.
std::optional<std::uint32_t> parse_row_number(std::string_view text);

// "3", "0.1", "-2.5", "1234567.89": at most 15 significant digits, without a trailing ".0"; an
// exponent ("1.5E+20") only for values too large or too small to read otherwise. Text that is not a
// number comes back as it is.
std::string general_number(std::string_view stored);

enum class DateKind { None, Date, DateMinutes, DateSeconds };

// What a number format shows: built-in ids 14–22 and 45–47 are dates or times; a custom format
// code is one when it has d, m, y, h or s outside quotes, brackets and escapes.
DateKind date_kind(std::uint32_t format_id, std::string_view format_code);

// "YYYY-MM-DD", with " HH:MM" or " HH:MM:SS" as the kind asks; the serial counts days from
// 1899-12-30, or from 1904-01-01 in a workbook on the 1904 system. Nothing for a value that is no
// date (negative, past the year 9999, not a number).
std::optional<std::string> date_from_serial(std::string_view stored, DateKind kind, bool date1904);

}  // namespace brisel::formats
