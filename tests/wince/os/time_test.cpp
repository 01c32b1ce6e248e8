// The stand-in's clocks and time conversions against glibc: gmtime_r for
// FILETIME to SYSTEMTIME, localtime_r under the same zone rule for local
// times within the season the clock stands in.
#include <windows.h>
#include <zvce/test.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>

namespace {

const long long kEpochSeconds = 11644473600LL;  // 1601 to 1970

FILETIME fileTimeOf(long long unixSeconds) {
  const unsigned long long v = static_cast<unsigned long long>(unixSeconds + kEpochSeconds) * 10000000ull;
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

void expectSame(const SYSTEMTIME &st, const struct tm &tm, long long t) {
  EXPECT_EQ(st.wYear, tm.tm_year + 1900) << t;
  EXPECT_EQ(st.wMonth, tm.tm_mon + 1) << t;
  EXPECT_EQ(st.wDay, tm.tm_mday) << t;
  EXPECT_EQ(st.wDayOfWeek, tm.tm_wday) << t;
  EXPECT_EQ(st.wHour, tm.tm_hour) << t;
  EXPECT_EQ(st.wMinute, tm.tm_min) << t;
  EXPECT_EQ(st.wSecond, tm.tm_sec) << t;
}

TEST(StandInTime, FileTimesConvertAsGmtimeDoes) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<long long> any(-kEpochSeconds, 253402300799LL);  // 1601 .. 9999
  long long cases[2000] = {-kEpochSeconds, -1, 0, 951782400, 2147483647LL, 2147483648LL,
                           4102444800LL, 253402300799LL};
  for (int i = 8; i < 2000; ++i)
    cases[i] = any(rng);
  for (long long t : cases) {
    const FILETIME ft = fileTimeOf(t);
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st)) << t;
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    ASSERT_NE(gmtime_r(&tt, &tm), nullptr);
    expectSame(st, tm, t);
  }
  const FILETIME tooLate = {0, 0x80000000u};
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(StandInTime, TickCountWrapsAndTheVirtualClockMovesOnlyWhenTold) {
  zvceTestUseVirtualClock(TRUE);
  zvceTestSetTickCount(0xFFFFFFF0u);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  zvceTestAdvance(0x20);
  EXPECT_EQ(GetTickCount(), 0x10u);
  zvceTestSetCurrentFT(fileTimeOf(946684800).dwLowDateTime |
                       static_cast<ULONGLONG>(fileTimeOf(946684800).dwHighDateTime) << 32);
  zvceTestAdvance(1500);
  FILETIME now;
  GetCurrentFT(&now);
  const ULONGLONG v = static_cast<ULONGLONG>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  EXPECT_EQ(v / 10000, (946684800ull + kEpochSeconds) * 1000 + 1500);
  zvceTestUseVirtualClock(FALSE);
  const DWORD a = GetTickCount();
  EXPECT_LT(static_cast<DWORD>(GetTickCount() - a), 1000u);  // running again, from where it stood
}

struct Zone {
  const char *tz;  // the same rule for glibc
  TIME_ZONE_INFORMATION info;
};

TIME_ZONE_INFORMATION zoneInfo(LONG bias, LONG daylightBias, WORD dstMonth, WORD dstWeek,
                               WORD dstHour, WORD stdMonth, WORD stdWeek, WORD stdHour) {
  TIME_ZONE_INFORMATION z = {};
  z.Bias = bias;
  z.DaylightBias = daylightBias;
  z.DaylightDate.wMonth = dstMonth;
  z.DaylightDate.wDay = dstWeek;
  z.DaylightDate.wHour = dstHour;
  z.StandardDate.wMonth = stdMonth;
  z.StandardDate.wDay = stdWeek;
  z.StandardDate.wHour = stdHour;
  return z;
}

// Local conversion uses the bias in force now: equal to localtime_r for
// every time of the same season as the clock, before 1970 and after 2038.
TEST(StandInTime, LocalTimeAgreesWithLocaltimeWithinTheClocksSeason) {
  const Zone zones[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", zoneInfo(-60, -60, 3, 5, 2, 10, 5, 3)},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", zoneInfo(-600, -60, 10, 1, 2, 4, 1, 3)},
      {"EST5EDT,M3.2.0,M11.1.0", zoneInfo(300, -60, 3, 2, 2, 11, 1, 2)},
  };
  const long long nows[] = {1782864000LL /* 2026-07-01 */, 1767225600LL /* 2026-01-01 */};
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<long long> any(-2208988800LL, 4102444800LL);  // 1900 .. 2100
  zvceTestUseVirtualClock(TRUE);
  for (const Zone &z : zones) {
    setenv("TZ", z.tz, 1);
    tzset();
    zvceTestSetTimeZone(&z.info);
    for (long long now : nows) {
      const FILETIME nowFT = fileTimeOf(now);
      zvceTestSetCurrentFT(static_cast<ULONGLONG>(nowFT.dwHighDateTime) << 32 | nowFT.dwLowDateTime);
      time_t nt = static_cast<time_t>(now);
      struct tm nowTm;
      localtime_r(&nt, &nowTm);
      TIME_ZONE_INFORMATION got;
      const DWORD state = GetTimeZoneInformation(&got);
      EXPECT_EQ(state, nowTm.tm_isdst ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD) << z.tz;
      int compared = 0;
      for (int i = 0; i < 3000; ++i) {
        const long long t = i < 2 ? now + i : any(rng);
        time_t tt = static_cast<time_t>(t);
        struct tm tm;
        localtime_r(&tt, &tm);
        if (tm.tm_isdst != nowTm.tm_isdst)
          continue;  // another season: Windows CE applies today's bias
        const FILETIME ft = fileTimeOf(t);
        FILETIME local;
        SYSTEMTIME st;
        ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
        ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
        expectSame(st, tm, t);
        ++compared;
      }
      EXPECT_GT(compared, 500) << z.tz;
    }
  }
  zvceTestSetTimeZone(nullptr);
  TIME_ZONE_INFORMATION utc;
  EXPECT_EQ(GetTimeZoneInformation(&utc), TIME_ZONE_ID_UNKNOWN);
  zvceTestUseVirtualClock(FALSE);
}

}  // namespace
