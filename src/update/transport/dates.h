#pragma once
// Dates of the update system: ISO 8601 internet date-times as the update server writes them,
// the state files' coding (seconds since 1 January 2001 00:00:00 UTC, as a JSON number) and
// the day number of a date.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kavor {

using Date = std::chrono::system_clock::time_point;

class Dates {
 public:
  Dates() = delete;

  // Seconds from the Unix epoch to 1 January 2001 00:00:00 UTC.
  static constexpr int64_t referenceOffset = 978307200;

  // Exactly "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+HH:MM" / "-HH:MM": a full
  // date that exists in the Gregorian calendar, a time with seconds (no leap second, no
  // fraction), upper-case "T" and "Z". Anything else gives no value. No locale is involved.
  static std::optional<Date> parseInternetDateTime(std::string_view text);

  // The state files' number for a date, and back (absent for a number that is not finite or
  // lies beyond the years a date can hold).
  static double secondsSinceReference(Date date);
  static std::optional<Date> fromSecondsSinceReference(double seconds);

  // The date's year, month and day in UTC as year × 10000 + month × 100 + day.
  static int64_t day(Date date);
};

}  // namespace kavor
