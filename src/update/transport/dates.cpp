/*
 * Turns internet date-times into clock times, and clock times into seconds from a reference date
 * or a calendar day number. Parsing checks the shape first, then the field ranges, and last
 * whether the clock can hold the result.
 */
#include "update/transport/dates.h"

#include <cmath>

namespace kavor {

namespace {

// Does no bounds check: `at + count` must lie within the text, which the caller's test for 20 or
// 25 characters ensures.
bool digits(std::string_view text, size_t at, size_t count, int& value) {
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::optional<Date> Dates::parseInternetDateTime(std::string_view text) {
  // 2025-03-01T08:30:00Z (20) or 2025-03-01T08:30:00+08:00 (25)
  if (text.size() != 20 && text.size() != 25) return std::nullopt;
  int year, month, dayOfMonth, hour, minute, second;
  if (!digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-' ||
      !digits(text, 8, 2, dayOfMonth) || text[10] != 'T' || !digits(text, 11, 2, hour) || text[13] != ':' ||
      !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
    return std::nullopt;
  int offsetSeconds = 0;
  if (text.size() == 20) {
    if (text[19] != 'Z') return std::nullopt;
  } else {
    int offsetHours, offsetMinutes;
    const char sign = text[19];
    if ((sign != '+' && sign != '-') || !digits(text, 20, 2, offsetHours) || text[22] != ':' ||
        !digits(text, 23, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
      return std::nullopt;
    // The offset is subtracted below to reach UTC: 08:30:00+08:00 has an offset of 28800 seconds
    // and becomes 00:30:00.
    offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (sign == '-' ? -1 : 1);
  }
  // A leap second written as 23:59:60 is refused.
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(dayOfMonth))};
  // Catches what two digits allow but the calendar does not, such as month 13 or February 30.
  if (!date.ok()) return std::nullopt;
  const std::chrono::sys_days days{date};
  const std::chrono::sys_seconds at =
      days + std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second - offsetSeconds);
  // A date the clock's nanoseconds cannot hold (after about the year 2262) is no date here.
  const auto limit = std::chrono::floor<std::chrono::seconds>(Date::max());
  // Compared in whole seconds, because converting to the clock's finer unit first could overflow.
  if (at.time_since_epoch() > limit.time_since_epoch() ||
      at.time_since_epoch() < std::chrono::ceil<std::chrono::seconds>(Date::min()).time_since_epoch())
    return std::nullopt;
  return std::chrono::time_point_cast<Date::duration>(at);
}

double Dates::secondsSinceReference(Date date) {
  const auto since = std::chrono::duration_cast<std::chrono::duration<double>>(date.time_since_epoch());
  return since.count() - static_cast<double>(referenceOffset);
}

std::optional<Date> Dates::fromSecondsSinceReference(double seconds) {
  // About ±200 years around the reference date, well inside the clock's range.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 6.4e9) return std::nullopt;
  const auto since = std::chrono::duration<double>(seconds + static_cast<double>(referenceOffset));
  return Date(std::chrono::duration_cast<Date::duration>(since));
}

// The UTC day as a number: 2025-03-01T00:30:00+08:00 is still 20250228. Rounding down keeps times
// before 1970 on their own day.
int64_t Dates::day(Date date) {
  const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(date)};
  return static_cast<int64_t>(static_cast<int>(ymd.year())) * 10000 + static_cast<unsigned>(ymd.month()) * 100 +
         static_cast<unsigned>(ymd.day());
}

}  // namespace kavor
