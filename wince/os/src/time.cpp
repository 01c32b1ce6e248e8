// Clocks, FILETIME and SYSTEMTIME, and the settable time zone.
//
// GetTickCount is the monotonic clock in milliseconds plus an offset, taken
// to 32 bits, so tests reach its wrap in seconds; GetCurrentFT is the real
// time plus an offset.  In virtual mode both stand still until a test
// advances them.  Local time uses the zone's bias in force now, as Windows
// CE converts: the date being converted does not choose the season.
#include "zvce_internal.h"

#include "zvce/test.h"

#include <time.h>

namespace zvce {

namespace {

const ULONGLONG kTicksPerDay = 864000000000ull;  // 100 ns units
const ULONGLONG kTicksPerMinute = 600000000ull;
const long kDays1601To1970 = 134774;

pthread_mutex_t gClockLock = PTHREAD_MUTEX_INITIALIZER;
bool gVirtual = false;
DWORD gVirtualTick = 0;
ULONGLONG gVirtualFT = 0;
DWORD gTickOffset = 0;   // added to the monotonic milliseconds
LONGLONG gFTOffset = 0;  // added to the real time [100 ns]
TIME_ZONE_INFORMATION gZone;  // all zero: UTC without daylight saving

DWORD monotonicMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<DWORD>(static_cast<ULONGLONG>(t.tv_sec) * 1000u +
                            static_cast<ULONGLONG>(t.tv_nsec) / 1000000u);
}

ULONGLONG realFT() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<ULONGLONG>(t.tv_sec) * 10000000u + static_cast<ULONGLONG>(t.tv_nsec) / 100u +
         kUnixEpochAsFileTime;
}

// Under gClockLock.
DWORD tickNow() { return gVirtual ? gVirtualTick : monotonicMs() + gTickOffset; }
ULONGLONG ftNow() { return gVirtual ? gVirtualFT : realFT() + static_cast<ULONGLONG>(gFTOffset); }

bool isLeap(long y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int monthDays(long y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long daysFromCivil(long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

void civilFromDays(long z, long &y, unsigned &m, unsigned &d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<long>(yoe) + era * 400 + (m <= 2);
}

// The transition of `rule` in `year` as a wall-clock FILETIME.
ULONGLONG transitionWallTime(const SYSTEMTIME &rule, long year) {
  const int month = rule.wMonth;
  int day;
  if (rule.wYear != 0) {
    day = rule.wDay;
  } else {
    const long first = daysFromCivil(year, static_cast<unsigned>(month), 1);
    const int firstWeekday = static_cast<int>(((first % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    day = 1 + (rule.wDayOfWeek - firstWeekday + 7) % 7 + (rule.wDay - 1) * 7;
    while (day > monthDays(year, month))
      day -= 7;
  }
  const long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                    kDays1601To1970;
  return static_cast<ULONGLONG>(days) * kTicksPerDay +
         (rule.wHour * 60ull + rule.wMinute) * kTicksPerMinute + rule.wSecond * 10000000ull;
}

bool hasDaylight(const TIME_ZONE_INFORMATION &z) {
  return z.DaylightDate.wMonth >= 1 && z.DaylightDate.wMonth <= 12 && z.StandardDate.wMonth >= 1 &&
         z.StandardDate.wMonth <= 12;
}

// Under gClockLock: the zone's state at the UTC time `now`.
DWORD zoneState(ULONGLONG now) {
  if (!hasDaylight(gZone))
    return TIME_ZONE_ID_UNKNOWN;
  const LONGLONG standardBias = static_cast<LONGLONG>(gZone.Bias) + gZone.StandardBias;
  const LONGLONG daylightBias = static_cast<LONGLONG>(gZone.Bias) + gZone.DaylightBias;
  SYSTEMTIME st;
  const ULONGLONG localStandard = now - static_cast<ULONGLONG>(standardBias * LONGLONG(kTicksPerMinute));
  if (!FileTimeToSystemTime(reinterpret_cast<const FILETIME *>(&localStandard), &st))
    return TIME_ZONE_ID_UNKNOWN;
  // Daylight starts at a standard wall time and ends at a daylight one.
  const ULONGLONG start = transitionWallTime(gZone.DaylightDate, st.wYear) +
                          static_cast<ULONGLONG>(standardBias * LONGLONG(kTicksPerMinute));
  const ULONGLONG end = transitionWallTime(gZone.StandardDate, st.wYear) +
                        static_cast<ULONGLONG>(daylightBias * LONGLONG(kTicksPerMinute));
  const bool daylight = start < end ? (now >= start && now < end) : (now >= start || now < end);
  return daylight ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

ULONGLONG fromFileTime(const FILETIME &f) {
  return static_cast<ULONGLONG>(f.dwHighDateTime) << 32 | f.dwLowDateTime;
}

void toFileTime(ULONGLONG v, FILETIME &f) {
  f.dwLowDateTime = static_cast<DWORD>(v);
  f.dwHighDateTime = static_cast<DWORD>(v >> 32);
}

}  // namespace

bool virtualClock() {
  pthread_mutex_lock(&gClockLock);
  const bool v = gVirtual;
  pthread_mutex_unlock(&gClockLock);
  return v;
}

}  // namespace zvce

using namespace zvce;

ZVCE_API DWORD GetTickCount(void) {
  pthread_mutex_lock(&gClockLock);
  const DWORD t = tickNow();
  pthread_mutex_unlock(&gClockLock);
  return t;
}

ZVCE_API void GetCurrentFT(LPFILETIME time) {
  pthread_mutex_lock(&gClockLock);
  const ULONGLONG t = ftNow();
  pthread_mutex_unlock(&gClockLock);
  toFileTime(t, *time);
}

ZVCE_API BOOL FileTimeToSystemTime(const FILETIME *time, LPSYSTEMTIME out) {
  if (!time || !out) {
    setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const ULONGLONG v = fromFileTime(*time);
  if (v > 0x7FFFFFFFFFFFFFFFull) {
    setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const long days = static_cast<long>(v / kTicksPerDay);
  ULONGLONG rest = v % kTicksPerDay;
  long y;
  unsigned m, d;
  civilFromDays(days - kDays1601To1970, y, m, d);
  out->wYear = static_cast<WORD>(y);
  out->wMonth = static_cast<WORD>(m);
  out->wDay = static_cast<WORD>(d);
  out->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  out->wHour = static_cast<WORD>(rest / 36000000000ull);
  rest %= 36000000000ull;
  out->wMinute = static_cast<WORD>(rest / kTicksPerMinute);
  rest %= kTicksPerMinute;
  out->wSecond = static_cast<WORD>(rest / 10000000u);
  out->wMilliseconds = static_cast<WORD>(rest % 10000000u / 10000u);
  return TRUE;
}

ZVCE_API BOOL FileTimeToLocalFileTime(const FILETIME *time, LPFILETIME out) {
  if (!time || !out) {
    setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pthread_mutex_lock(&gClockLock);
  const DWORD state = zoneState(ftNow());
  const LONGLONG bias = static_cast<LONGLONG>(gZone.Bias) +
                        (state == TIME_ZONE_ID_DAYLIGHT ? gZone.DaylightBias : gZone.StandardBias);
  pthread_mutex_unlock(&gClockLock);
  const LONGLONG shift = -bias * static_cast<LONGLONG>(kTicksPerMinute);
  const ULONGLONG v = fromFileTime(*time);
  if ((shift < 0 && v < static_cast<ULONGLONG>(-shift)) ||
      (shift > 0 && v + static_cast<ULONGLONG>(shift) < v)) {
    setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  toFileTime(v + static_cast<ULONGLONG>(shift), *out);
  return TRUE;
}

ZVCE_API DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION out) {
  if (!out) {
    setLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  pthread_mutex_lock(&gClockLock);
  *out = gZone;
  const DWORD state = zoneState(ftNow());
  pthread_mutex_unlock(&gClockLock);
  return state;
}

ZVCE_API void zvceTestUseVirtualClock(BOOL on) {
  pthread_mutex_lock(&gClockLock);
  if (on && !gVirtual) {
    gVirtualTick = tickNow();
    gVirtualFT = ftNow();
  } else if (!on && gVirtual) {
    gTickOffset = gVirtualTick - monotonicMs();
    gFTOffset = static_cast<LONGLONG>(gVirtualFT - realFT());
  }
  gVirtual = on != FALSE;
  pthread_mutex_unlock(&gClockLock);
  clockMoved();  // timers may be due now
}

ZVCE_API void zvceTestAdvance(DWORD ms) {
  pthread_mutex_lock(&gClockLock);
  if (gVirtual) {
    gVirtualTick += ms;
    gVirtualFT += ms * 10000ull;
  } else {
    gTickOffset += ms;
    gFTOffset += static_cast<LONGLONG>(ms) * 10000;
  }
  pthread_mutex_unlock(&gClockLock);
  clockMoved();  // timers may be due now
}

ZVCE_API void zvceTestSetTickCount(DWORD tick) {
  pthread_mutex_lock(&gClockLock);
  if (gVirtual)
    gVirtualTick = tick;
  else
    gTickOffset = tick - monotonicMs();
  pthread_mutex_unlock(&gClockLock);
  clockMoved();  // timers may be due now
}

ZVCE_API void zvceTestSetCurrentFT(ULONGLONG time) {
  pthread_mutex_lock(&gClockLock);
  if (gVirtual)
    gVirtualFT = time;
  else
    gFTOffset = static_cast<LONGLONG>(time - realFT());
  pthread_mutex_unlock(&gClockLock);
}

ZVCE_API void zvceTestSetTimeZone(const TIME_ZONE_INFORMATION *zone) {
  pthread_mutex_lock(&gClockLock);
  if (zone)
    gZone = *zone;
  else
    memset(&gZone, 0, sizeof gZone);
  pthread_mutex_unlock(&gClockLock);
}
