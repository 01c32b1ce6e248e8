// The C time functions Windows CE lacks: the current calendar time,
// broken-down UTC and local time, and the small strftime of the cookie file.
//
// Times are seconds since 1970-01-01 00:00:00 UTC in a 64-bit time_t, so
// dates before 1970 and after 2038 convert and nothing wraps; they convert
// through FILETIME (100 ns since 1601), so times before 1601 or past the
// year 30827 fail.  Broken-down times use the C library's struct tm (month
// 0-11, years since 1900, weekday 0-6 from Sunday, day of year 0-365).
//
// Kept as Windows CE does it:
//   - local time applies the zone's bias in force now (standard or
//     daylight), whatever the date converted, and tm_isdst is the zone's
//     state now.  The port's cookie store uses UTC only; the SQL engine's
//     date functions use the C library's local time here;
//   - zv_strftime answers 0 when the text and its terminator do not fit
//     (the buffer is then not terminated), else size minus the text's
//     length (never 0), not the length itself.
// zv_gmtime and zv_localtime return one process-wide buffer each (distinct
// from each other); main thread only.
#ifndef ZV_WINCE_INTERNAL_WINCETIME_H
#define ZV_WINCE_INTERNAL_WINCETIME_H

#include <cstddef>
#include <ctime>

struct _FILETIME;
struct _SYSTEMTIME;

namespace zorva {

// Also stored through out when it is not null.
time_t zv_time(time_t *out);
// Null when the conversion fails or the argument is null.
struct tm *zv_gmtime(const time_t *t);
struct tm *zv_localtime(const time_t *t);
// Conversions %a %b %e %H %M %S %Y and %%; any other conversion writes
// nothing, and a '%' at the end of the format ends it.  0 for a null
// buffer, format or time.
size_t zv_strftime(char *buffer, size_t size, const char *format, const struct tm *t);

bool zv_timeToTm(const time_t *t, bool local, struct tm *out);
bool zv_fileTimeToTm(const _FILETIME *time, bool local, struct tm *out);
// Day of the year from 0 (Gregorian leap years; the month limited to 12).
int zv_dayOfYear(const _SYSTEMTIME *st);

}  // namespace zorva

#endif  // ZV_WINCE_INTERNAL_WINCETIME_H
