// The time functions; see WinCETime.h.
#include "wince/internal/WinCETime.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace zorva {

namespace {

const uint64_t kTicksPerSecond = 10000000;    // FILETIME units
const int64_t kSeconds1601To1970 = 11644473600;

struct tm gUtcBuffer;
struct tm gLocalBuffer;

const char *const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

time_t zv_time(time_t *out) {
  FILETIME now;
  GetCurrentFT(&now);
  const uint64_t v = static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  const time_t t = static_cast<time_t>(static_cast<int64_t>(v / kTicksPerSecond) - kSeconds1601To1970);
  if (out)
    *out = t;
  return t;
}

bool zv_timeToTm(const time_t *t, bool local, struct tm *out) {
  if (!t)
    return false;
  const int64_t seconds = static_cast<int64_t>(*t);
  // FILETIME counts from 1601 and FileTimeToSystemTime takes 63 bits of it.
  const int64_t kLast = static_cast<int64_t>(0x7FFFFFFFFFFFFFFFull / kTicksPerSecond) - kSeconds1601To1970;
  if (seconds < -kSeconds1601To1970 || seconds > kLast)
    return false;
  const uint64_t v = static_cast<uint64_t>(seconds + kSeconds1601To1970) * kTicksPerSecond;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(v);
  ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
  return zv_fileTimeToTm(&ft, local, out);
}

bool zv_fileTimeToTm(const FILETIME *time, bool local, struct tm *out) {
  FILETIME converted = *time;
  if (local && !FileTimeToLocalFileTime(time, &converted))
    return false;
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&converted, &st))
    return false;
  out->tm_sec = st.wSecond;
  out->tm_min = st.wMinute;
  out->tm_hour = st.wHour;
  out->tm_mday = st.wDay;
  out->tm_mon = st.wMonth - 1;
  out->tm_year = st.wYear - 1900;
  out->tm_wday = st.wDayOfWeek;
  out->tm_yday = zv_dayOfYear(&st);
  out->tm_isdst = 0;
  if (local) {
    TIME_ZONE_INFORMATION zone;
    out->tm_isdst = GetTimeZoneInformation(&zone) == TIME_ZONE_ID_DAYLIGHT ? 1 : 0;
  }
  return true;
}

int zv_dayOfYear(const SYSTEMTIME *st) {
  static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const unsigned year = st->wYear;
  const bool leap = year % 4 == 0 && (year % 400 == 0 || year % 100 != 0);
  const unsigned month = st->wMonth > 12 ? 12 : st->wMonth;
  int day = st->wDay - 1;
  if (month >= 1)
    day += kBefore[month - 1] + (leap && month > 2 ? 1 : 0);
  return day;
}

struct tm *zv_gmtime(const time_t *t) {
  return zv_timeToTm(t, false, &gUtcBuffer) ? &gUtcBuffer : nullptr;
}

struct tm *zv_localtime(const time_t *t) {
  return zv_timeToTm(t, true, &gLocalBuffer) ? &gLocalBuffer : nullptr;
}

size_t zv_strftime(char *buffer, size_t size, const char *format, const struct tm *t) {
  if (size == 0 || !buffer || !format || !t)
    return 0;
  size_t n = 0;  // bytes written so far; always below size here
  for (const char *p = format; *p;) {
    if (*p != '%') {
      buffer[n++] = *p++;
      if (n == size)
        return 0;
      continue;
    }
    const char conversion = p[1];
    if (conversion == 0)
      break;
    p += 2;
    char *at = buffer + n;
    const size_t room = size - n;
    int written = 0;
    switch (conversion) {
    case 'a':
      if (t->tm_wday >= 0 && t->tm_wday <= 6)
        written = _snprintf(at, room, "%s", kWeekdays[t->tm_wday]);
      break;
    case 'b':
      if (t->tm_mon >= 0 && t->tm_mon <= 11)
        written = _snprintf(at, room, "%s", kMonths[t->tm_mon]);
      break;
    case 'e': written = _snprintf(at, room, "%2d", t->tm_mday); break;
    case 'H': written = _snprintf(at, room, "%02d", t->tm_hour); break;
    case 'M': written = _snprintf(at, room, "%02d", t->tm_min); break;
    case 'S': written = _snprintf(at, room, "%02d", t->tm_sec); break;
    // In 64 bits, so that a year near INT_MAX cannot overflow.
    case 'Y': written = _snprintf(at, room, "%4lld", t->tm_year + 1900LL); break;
    case '%': written = _snprintf(at, room, "%%"); break;
    default: break;
    }
    // A conversion that fills the buffer, or does not fit, ends the text.
    if (written < 0 || static_cast<size_t>(written) >= room)
      return 0;
    n += static_cast<size_t>(written);
  }
  buffer[n] = 0;
  return size - n;
}

}  // namespace zorva
