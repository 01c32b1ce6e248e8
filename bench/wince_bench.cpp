// The Windows CE port's hot calls beside the libraries a Linux program
// would use instead: 10^6 timestamps through zv_gmtime + zv_strftime beside
// glibc's gmtime_r + strftime (the cookie date), and a full-screen
// SetDIBitsToDevice of a 32-bit DIB beside pixman_blt of the same pixels.
#include <windows.h>
#include <zvce/test.h>

#include "bench/RatioReporter.h"
#include "wince/internal/WinCETime.h"

#include <benchmark/benchmark.h>

#ifdef ZV_HAVE_PIXMAN
#include <pixman.h>
#endif

#include <cstring>
#include <ctime>
#include <random>
#include <vector>

using namespace zorva;

namespace {

const int kStamps = 1000000;
const char kCookieDate[] = "%e-%b-%Y %H:%M:%S";
const int kScreenWidth = 800, kScreenHeight = 480;

std::vector<time_t> stamps() {
  std::mt19937_64 rng(1);
  std::vector<time_t> v(kStamps);
  for (time_t &t : v)
    t = static_cast<time_t>(rng() % 4102444800ull);
  return v;
}

void BM_cookieDates_zv(benchmark::State &state) {
  const std::vector<time_t> v = stamps();
  char out[32];
  size_t sum = 0;
  for (auto _ : state) {
    for (const time_t &t : v)
      sum += zv_strftime(out, sizeof out, kCookieDate, zv_gmtime(&t));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kStamps);
}

void BM_cookieDates_glibc(benchmark::State &state) {
  const std::vector<time_t> v = stamps();
  char out[32];
  size_t sum = 0;
  for (auto _ : state) {
    for (const time_t &t : v) {
      struct tm tm;
      sum += strftime(out, sizeof out, kCookieDate, gmtime_r(&t, &tm));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kStamps);
}

BENCHMARK(BM_cookieDates_zv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cookieDates_glibc)->Unit(benchmark::kMillisecond);

struct Dib {
  BITMAPINFOHEADER header;
  DWORD masks[4];
};

std::vector<uint32_t> dibPixels() {
  std::vector<uint32_t> p(kScreenWidth * kScreenHeight);
  std::mt19937 rng(2);
  for (uint32_t &v : p)
    v = rng();
  return p;
}

void BM_fullScreenBlit_zv(benchmark::State &state) {
  zvceTestConfigureScreen(kScreenWidth, kScreenHeight, 96);
  const std::vector<uint32_t> pixels = dibPixels();
  Dib info = {};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = kScreenWidth;
  info.header.biHeight = -kScreenHeight;
  info.header.biPlanes = 1;
  info.header.biBitCount = 32;
  info.header.biCompression = BI_ALPHABITFIELDS;
  info.masks[0] = 0xFF0000;
  info.masks[1] = 0xFF00;
  info.masks[2] = 0xFF;
  info.masks[3] = 0xFF000000u;
  HDC dc = GetDC(nullptr);
  for (auto _ : state)
    benchmark::DoNotOptimize(SetDIBitsToDevice(dc, 0, 0, kScreenWidth, kScreenHeight, 0, 0, 0,
                                               kScreenHeight, pixels.data(),
                                               reinterpret_cast<const BITMAPINFO *>(&info),
                                               DIB_RGB_COLORS));
  ReleaseDC(nullptr, dc);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_fullScreenBlit_zv)->Unit(benchmark::kMicrosecond);

#ifdef ZV_HAVE_PIXMAN
void BM_fullScreenBlit_pixman(benchmark::State &state) {
  std::vector<uint32_t> pixels = dibPixels();
  std::vector<uint32_t> screen(kScreenWidth * kScreenHeight);
  for (auto _ : state) {
    benchmark::DoNotOptimize(pixman_blt(pixels.data(), screen.data(), kScreenWidth, kScreenWidth, 32,
                                        32, 0, 0, 0, 0, kScreenWidth, kScreenHeight));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_fullScreenBlit_pixman)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char **argv) { return zv_bench::runWithRatios(argc, argv, "run"); }
