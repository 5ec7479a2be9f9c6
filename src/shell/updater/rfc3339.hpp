// RFC 3339 date-times ("2024-05-01T12:30:00Z", "2024-05-01t12:30:00.5+02:00").
#pragma once

#include <string_view>

namespace brisel::updater {

// A full date-time: date, "T" (either case), time with optional fraction, then "Z" (either case) or an
// offset "+HH:MM" / "-HH:MM". Days are checked against their month (leap years included); a second
// of 60 is accepted only as a leap second, at minute 59.
bool is_rfc3339(std::string_view text);

}  // namespace brisel::updater
