// The port's time functions against glibc: zv_gmtime as gmtime_r,
// zv_localtime as localtime_r within the clock's season, zv_strftime as the
// cookie file writes it and as strftime in the C locale.
#include <windows.h>
#include <zvce/test.h>

#include "wince/internal/WinCETime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace zorva {
namespace {

const long long kEpochSeconds = 11644473600LL;

void setNow(long long unixSeconds) {
  zvceTestUseVirtualClock(TRUE);
  zvceTestSetCurrentFT(static_cast<ULONGLONG>(unixSeconds + kEpochSeconds) * 10000000ull + 1234567);
}

void expectSameTm(const struct tm &a, const struct tm &b, long long t) {
  EXPECT_EQ(a.tm_sec, b.tm_sec) << t;
  EXPECT_EQ(a.tm_min, b.tm_min) << t;
  EXPECT_EQ(a.tm_hour, b.tm_hour) << t;
  EXPECT_EQ(a.tm_mday, b.tm_mday) << t;
  EXPECT_EQ(a.tm_mon, b.tm_mon) << t;
  EXPECT_EQ(a.tm_year, b.tm_year) << t;
  EXPECT_EQ(a.tm_wday, b.tm_wday) << t;
  EXPECT_EQ(a.tm_yday, b.tm_yday) << t;
  EXPECT_EQ(a.tm_isdst, b.tm_isdst) << t;
}

TEST(WinCETime, TheClockCountsSecondsSince1970In64Bits) {
  struct {
    long long now;
  } cases[] = {{946684800LL}, {0}, {2147483647LL}, {2147483648LL + 2147483647LL}, {-86400LL}};
  for (auto &c : cases) {
    setNow(c.now);
    time_t stored = 0;
    EXPECT_EQ(static_cast<long long>(zv_time(&stored)), c.now);
    EXPECT_EQ(static_cast<long long>(stored), c.now);
    EXPECT_EQ(static_cast<long long>(zv_time(nullptr)), c.now);
  }
  zvceTestUseVirtualClock(FALSE);
}

TEST(WinCETime, GmtimeAgreesWithGlibcBeforeNowAndAfter2038) {
  std::mt19937_64 rng(1);
  std::uniform_int_distribution<long long> any(-kEpochSeconds, 253402300799LL);
  for (int i = 0; i < 5000; ++i) {
    const long long t = i == 0 ? 0 : i == 1 ? 951782400 : i == 2 ? 2147483648LL : any(rng);
    const time_t tt = static_cast<time_t>(t);
    struct tm expect;
    gmtime_r(&tt, &expect);
    const struct tm *got = zv_gmtime(&tt);
    ASSERT_NE(got, nullptr) << t;
    expectSameTm(*got, expect, t);
  }
  const time_t epoch = 0, leapDay = 951782400;
  EXPECT_EQ(zv_gmtime(&epoch)->tm_wday, 4);
  EXPECT_EQ(zv_gmtime(&leapDay)->tm_yday, 59);
  const time_t before1601 = -kEpochSeconds - 1;
  EXPECT_EQ(zv_gmtime(&before1601), nullptr);
  const time_t tooLate = static_cast<time_t>(0x7FFFFFFFFFFFFFFFLL);
  EXPECT_EQ(zv_gmtime(&tooLate), nullptr);
  EXPECT_EQ(zv_gmtime(nullptr), nullptr);
  EXPECT_EQ(zv_localtime(nullptr), nullptr);
  EXPECT_NE(zv_gmtime(&epoch), zv_localtime(&epoch));  // two buffers
}

TEST(WinCETime, LocaltimeAppliesTodaysBiasAsWindowsCeDoes) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  TIME_ZONE_INFORMATION zone = {};
  zone.Bias = -60;
  zone.DaylightBias = -60;
  zone.DaylightDate.wMonth = 3;
  zone.DaylightDate.wDay = 5;
  zone.DaylightDate.wHour = 2;
  zone.StandardDate.wMonth = 10;
  zone.StandardDate.wDay = 5;
  zone.StandardDate.wHour = 3;
  zvceTestSetTimeZone(&zone);
  std::mt19937_64 rng(2);
  std::uniform_int_distribution<long long> any(-2208988800LL, 4102444800LL);
  for (long long now : {1782864000LL, 1767225600LL}) {  // a summer and a winter day of 2026
    setNow(now);
    const time_t nt = static_cast<time_t>(now);
    struct tm nowTm;
    localtime_r(&nt, &nowTm);
    int compared = 0;
    for (int i = 0; i < 4000; ++i) {
      const time_t t = static_cast<time_t>(any(rng));
      struct tm expect;
      localtime_r(&t, &expect);
      if (expect.tm_isdst != nowTm.tm_isdst)
        continue;  // another season: Windows CE converts with today's bias
      const struct tm *got = zv_localtime(&t);
      ASSERT_NE(got, nullptr);
      expectSameTm(*got, expect, static_cast<long long>(t));
      ++compared;
    }
    EXPECT_GT(compared, 1000);
  }
  zvceTestSetTimeZone(nullptr);
  zvceTestUseVirtualClock(FALSE);
}

struct tm dateOf(int year, int month, int day, int h, int m, int s, int wday = 0) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  t.tm_wday = wday;
  return t;
}

TEST(WinCETime, StrftimeWritesTheCookieDateAndAnswersWhatIsLeft) {
  const char *cookie = "%e-%b-%Y %H:%M:%S";
  struct {
    struct tm t;
    const char *format;
    size_t size;
    size_t result;
    const char *text;  // null: not terminated (result 0)
  } cases[] = {
      {dateOf(2001, 2, 3, 4, 5, 6), cookie, 21, 1, " 3-Feb-2001 04:05:06"},
      {dateOf(2001, 2, 13, 4, 5, 6), cookie, 21, 1, "13-Feb-2001 04:05:06"},
      {dateOf(2001, 2, 3, 4, 5, 6), cookie, 20, 0, nullptr},
      {dateOf(2001, 2, 3, 4, 5, 6), cookie, 64, 44, " 3-Feb-2001 04:05:06"},
      {dateOf(2001, 2, 3, 4, 5, 6, 6), "%a|%Z|%d|%y", 16, 10, "Sat|||"},
      {dateOf(2001, 2, 3, 4, 5, 6), "100%%", 8, 4, "100%"},
      {dateOf(2001, 2, 3, 4, 5, 6), "ab%", 8, 6, "ab"},
      {dateOf(2001, 13, 3, 4, 5, 6, 9), "[%b%a]", 8, 6, "[]"},
      {dateOf(2001, 2, 3, 4, 5, 6), "abc", 3, 0, nullptr},
      {dateOf(2001, 2, 3, 4, 5, 6), "x", 0, 0, nullptr},
  };
  for (auto &c : cases) {
    char buffer[64];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(zv_strftime(buffer, c.size, c.format, &c.t), c.result) << c.format << " " << c.size;
    if (c.text) {
      EXPECT_STREQ(buffer, c.text);
    } else if (c.size > 0) {
      EXPECT_EQ(memchr(buffer, 0, c.size), nullptr);  // left unterminated
    }
  }
  struct tm huge = dateOf(2001, 1, 1, 0, 0, 0);
  huge.tm_year = 0x7FFFFFFF;
  char buffer[32];
  EXPECT_EQ(zv_strftime(buffer, sizeof buffer, "%Y", &huge), sizeof buffer - 10);
  EXPECT_STREQ(buffer, "2147485547");
}

TEST(WinCETime, StrftimeAgreesWithGlibcInTheCLocale) {
  std::mt19937_64 rng(4);
  std::uniform_int_distribution<long long> any(-kEpochSeconds, 253402300799LL);  // 1601 .. 9999
  const char *format = "%a, %e-%b-%Y %H:%M:%S %% x";
  for (int i = 0; i < 3000; ++i) {
    const time_t t = static_cast<time_t>(any(rng));
    struct tm tm;
    gmtime_r(&t, &tm);
    char ours[64], theirs[64];
    const size_t left = zv_strftime(ours, sizeof ours, format, zv_gmtime(&t));
    const size_t length = strftime(theirs, sizeof theirs, format, &tm);
    EXPECT_STREQ(ours, theirs);
    EXPECT_EQ(left, sizeof ours - length);
  }
}

TEST(WinCETime, DayOfYearCountsGregorianLeapYears) {
  struct {
    WORD year, month, day;
    int expected;
  } cases[] = {{2000, 3, 1, 60}, {1900, 3, 1, 59}, {2024, 12, 31, 365}, {2023, 12, 31, 364},
               {2001, 1, 1, 0},  {2000, 13, 1, 334 + 1}};
  for (auto &c : cases) {
    SYSTEMTIME st = {};
    st.wYear = c.year;
    st.wMonth = c.month;
    st.wDay = c.day;
    EXPECT_EQ(zv_dayOfYear(&st), c.expected) << c.year << "-" << c.month;
  }
}

}  // namespace
}  // namespace zorva
