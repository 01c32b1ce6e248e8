// The decoders beside the libraries called directly: a 4000 x 3000 baseline
// JPEG at scales 1, 1/2 and 1/8 into a 32-bit pixmap beside TurboJPEG's
// tjDecompress2 into BGRA at the same scale, and 2000 x 2000 RGBA and RGB
// PNGs beside libpng's simplified reader (BGRA) followed by the same
// premultiplication.  Peers' pixel blocks come from the library allocator
// too, cleared as the host's pixmaps are, so that the ratios compare
// decoders, not allocators.  After the runs
// the program prints the peak resident memory of one decoding at each JPEG
// scale, each measured in a child process of its own: at 1/8 the full-size
// picture never exists.
#include "RatioReporter.h"

#include "core/ZVMemory.h"
#include "examples/ZVHeadlessHost.h"
#include "graphics/ZVGFilter.h"
#include "graphics/ZVPixMap.h"
#include "text_image/images/ZVJpegDecoder.h"
#include "text_image/images/ZVPngDecoder.h"

#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

using namespace zorva;

namespace {

const uint32_t kJpegW = 4000, kJpegH = 3000, kPngSide = 2000;

// A photograph-like picture: smooth gradients with some noise.
uint8_t sample(uint32_t x, uint32_t y, int c, std::mt19937 &rng) {
  return static_cast<uint8_t>((x * (c + 1) / 16 + y * (3 - c) / 12 + (rng() & 15)) & 255);
}

const std::vector<uint8_t> &bigJpeg() {
  static const std::vector<uint8_t> file = [] {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = kJpegW;
    cinfo.image_height = kJpegH;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::mt19937 rng(7);
    std::vector<uint8_t> row(kJpegW * 3);
    while (cinfo.next_scanline < kJpegH) {
      for (uint32_t x = 0; x < kJpegW; ++x)
        for (int c = 0; c < 3; ++c) row[x * 3 + c] = sample(x, cinfo.next_scanline, c, rng);
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> out(mem, mem + size);
    free(mem);
    return out;
  }();
  return file;
}

std::vector<uint8_t> makePng(bool alpha) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kPngSide;
  image.height = kPngSide;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  const size_t channels = alpha ? 4 : 3;
  std::vector<uint8_t> pixels(kPngSide * kPngSide * channels);
  std::mt19937 rng(11);
  for (uint32_t y = 0; y < kPngSide; ++y)
    for (uint32_t x = 0; x < kPngSide; ++x)
      for (size_t c = 0; c < channels; ++c)
        pixels[(y * kPngSide + x) * channels + c] =
            c == 3 ? static_cast<uint8_t>((x + y) & 255) : sample(x, y, static_cast<int>(c), rng);
  png_alloc_size_t size = 0;
  png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

const std::vector<uint8_t> &rgbaPng() {
  static const std::vector<uint8_t> file = makePng(true);
  return file;
}
const std::vector<uint8_t> &rgbPng() {
  static const std::vector<uint8_t> file = makePng(false);
  return file;
}

// The budget that makes the decoder choose 1 / scale at 32 bits.
uint32_t budgetFor(uint32_t scale) {
  const uint64_t size = 4ull * kJpegW * kJpegH;
  return scale == 1 ? 0 : scale == 2 ? uint32_t(size / 3) : scale == 4 ? uint32_t(size / 8) : uint32_t(size / 64);
}

void Jpeg_zv(benchmark::State &state, int arg) {
  sharedHeadlessPlatform();
  const std::vector<uint8_t> &file = bigJpeg();
  const uint32_t budget = budgetFor(static_cast<uint32_t>(arg));
  for (auto _ : state) {
    ZVPixMap *pm = ZVJpegDecoder::decode(file.data(), uint32_t(file.size()), budget, false, 32);
    benchmark::DoNotOptimize(pm);
    delete pm;
  }
}

void Jpeg_turbojpeg(benchmark::State &state, int arg) {
  const std::vector<uint8_t> &file = bigJpeg();
  const uint32_t scale = static_cast<uint32_t>(arg);
  const int w = int((kJpegW + scale - 1) / scale), h = int((kJpegH + scale - 1) / scale);
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    uint8_t *pixels = static_cast<uint8_t *>(zvcalloc(1, uint32_t(w) * uint32_t(h) * 4));
    tjDecompress2(tj, file.data(), static_cast<unsigned long>(file.size()), pixels, w, w * 4, h, TJPF_BGRA, 0);
    benchmark::DoNotOptimize(pixels);
    zvfree(pixels);
  }
  tjDestroy(tj);
}

void Png_zv(benchmark::State &state, int arg) {
  sharedHeadlessPlatform();
  const std::vector<uint8_t> &file = arg ? rgbaPng() : rgbPng();
  for (auto _ : state) {
    ZVPixMap *pm = ZVPngDecoder::decode(file.data(), uint32_t(file.size()), 0, false, 32);
    benchmark::DoNotOptimize(pm);
    delete pm;
  }
}

void Png_libpng(benchmark::State &state, int arg) {
  const std::vector<uint8_t> &file = arg ? rgbaPng() : rgbPng();
  for (auto _ : state) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, file.data(), file.size());
    image.format = PNG_FORMAT_BGRA;
    uint32_t *pixels = static_cast<uint32_t *>(zvcalloc(1, uint32_t(PNG_IMAGE_SIZE(image))));
    png_image_finish_read(&image, nullptr, pixels, 0, nullptr);
    const size_t n = size_t(image.width) * image.height;
    for (size_t i = 0; i < n; ++i)
      if (pixels[i] < 0xFF000000u) pixels[i] = ZVGFilter::premultiplied(pixels[i]);
    benchmark::DoNotOptimize(pixels);
    zvfree(pixels);
  }
}

void registerAll() {
  for (int scale : {1, 2, 8}) {
    const std::string name = "Jpeg4000x3000Scale" + std::to_string(scale);
    benchmark::RegisterBenchmark((name + "_zv").c_str(), Jpeg_zv, scale)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "_turbojpeg").c_str(), Jpeg_turbojpeg, scale)->Unit(benchmark::kMillisecond);
  }
  for (int alpha : {1, 0}) {
    const std::string name = alpha ? "Png2000Rgba" : "Png2000Rgb";
    benchmark::RegisterBenchmark((name + "_zv").c_str(), Png_zv, alpha)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "_libpng").c_str(), Png_libpng, alpha)->Unit(benchmark::kMillisecond);
  }
}

// The peak resident size [KiB] of a child that decodes once at 1 / scale
// (scale 0: one that only forks).
long childPeak(uint32_t scale) {
  const std::vector<uint8_t> &file = bigJpeg();
  const pid_t pid = fork();
  if (pid == 0) {
    if (scale != 0) delete ZVJpegDecoder::decode(file.data(), uint32_t(file.size()), budgetFor(scale), false, 32);
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char **argv) {
  sharedHeadlessPlatform();
  bigJpeg();
  registerAll();
  const int result = zv_bench::runWithRatios(argc, argv, "image");
  const long base = childPeak(0);
  std::printf("\npeak memory of one 4000 x 3000 JPEG decoding (above the program's own %ld KiB)\n", base);
  for (uint32_t scale : {1u, 2u, 8u})
    std::printf("  scale 1/%u: %8ld KiB\n", scale, childPeak(scale) - base);
  return result;
}
