// The PNG decoder: libpng's reader over the buffer, rows decoded in place
// through a row table over the locked pixmap.
//
// The libpng calls sit in one plain function (run) with no C++ objects to
// unwind, since an error returns there through longjmp; what the error path
// must undo lives in a Job outside it.  After the transformations are set,
// libpng's own account of a row (png_read_update_info) must match the
// pixmap's row length, so no row is ever written past its end.
#include "text_image/images/ZVPngDecoder.h"

#include <png.h>

#include <cstring>

#include "graphics/ZVGFilter.h"
#include "graphics/ZVPixMap.h"
#include "graphics/ZVPixMapLock.h"
#include "platform/ZVPlatform.h"
#include "text_image/images/internal/ZVPngMemory.h"

namespace zorva {

namespace {

// The bytes libpng reads from.
struct Source {
  const uint8_t *next;
  uint32_t left;  // [bytes]
};

// One decoding's libpng state and what its error path must release.
struct Job {
  png_structp png;
  png_infop info;
  png_bytepp rows;   // the row table, png_malloc'ed
  ZVPixMap *pixmap;  // made, locked, not yet returned
  Source source;
};

// Caps on what one file's chunks may make libpng allocate.
const png_alloc_size_t kMaxChunkBytes = 8u << 20;
const png_uint_32 kMaxAncillaryChunks = 1000;

// gAMA of sRGB in libpng's fixed point (1 / 2.2 x 100000).
const png_fixed_point kSrgbGamma = 45455;

void readData(png_structp png, png_bytep out, size_t count) {
  Source *src = static_cast<Source *>(png_get_io_ptr(png));
  if (count > src->left) png_error(png, "Read Error");
  memcpy(out, src->next, count);
  src->next += count;
  src->left -= static_cast<uint32_t>(count);
}

void printError(png_structp png, png_const_charp message) {
  if (ZVPlatform *platform = ZVPlatform::instance()) platform->print(LOG_ERROR, "%s\n", message);
  png_longjmp(png, 1);
}

ZVPixMap *abandon(Job *job) {
  if (job->rows != nullptr) png_free(job->png, job->rows);
  job->rows = nullptr;
  png_destroy_read_struct(&job->png, &job->info, nullptr);
  if (job->pixmap != nullptr) {
    job->pixmap->unlock();
    delete job->pixmap;
    job->pixmap = nullptr;
  }
  return nullptr;
}

// Sets the transformations for the target depth (24 or 32); answers whether
// the decoded rows carry alpha.
bool setTransformations(png_structp png, png_infop info, uint32_t target) {
  png_uint_32 width, height;
  int bitDepth, colourType;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
  if (bitDepth == 16) png_set_strip_16(png);
  if (bitDepth < 8) {
    png_set_packing(png);
    // Grey samples of 1, 2 or 4 bits are scaled to 8; packing alone would
    // leave them at their stored values (0..1, 0..3, 0..15).
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_expand_gray_1_2_4_to_8(png);
  }
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0;
  if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);
    alpha = true;
  }
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if (target == 24) {
    if (alpha) png_set_strip_alpha(png);
    alpha = false;
  } else if (!alpha) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_fixed_point gamma;
  if (png_get_gAMA_fixed(png, info, &gamma) && gamma != kSrgbGamma && gamma > 0)
    png_set_gamma_fixed(png, 200000, gamma);
  png_set_interlace_handling(png);
  return alpha;
}

// Premultiplies the words with alpha below 255; true when none has.
bool premultiplyRows(uint8_t *pixels, ptrdiff_t stride, uint32_t width, uint32_t height) {
  bool opaque = true;
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t *row = reinterpret_cast<uint32_t *>(pixels + y * stride);
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t word = row[x];
      if (word >= 0xFF000000u) continue;
      row[x] = ZVGFilter::premultiplied(word);
      opaque = false;
    }
  }
  return opaque;
}

ZVPixMap *run(Job *job, uint32_t budget, bool accelerated, uint32_t target) {
  job->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, printError,
                                      ZVPngMemory::warning, nullptr, ZVPngMemory::allocate,
                                      ZVPngMemory::release);
  if (job->png == nullptr) return nullptr;
  job->info = png_create_info_struct(job->png);
  if (job->info == nullptr) return abandon(job);
  if (setjmp(png_jmpbuf(job->png))) return abandon(job);

  png_structp png = job->png;
  png_infop info = job->info;
  png_set_user_limits(png, 0xFFFF, 0xFFFF);
  // A chunk's declared length is outside input: without a cap a few bytes
  // ask libpng for a buffer of up to 2 GiB (an ancillary chunk above the cap
  // is skipped, a critical one fails).
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, kMaxAncillaryChunks);
  png_set_read_fn(png, &job->source, readData);
  png_read_info(png, info);
  const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  const uint32_t depth = target == 16 ? 32 : target;
  if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) return abandon(job);
  const uint64_t decodedSize = static_cast<uint64_t>(target / 8) * width * height;
  if ((budget != 0 && decodedSize > budget) ||
      static_cast<uint64_t>(depth / 8) * width * height > ZVPixMap::kMaxStorageBytes)
    return abandon(job);

  const bool alpha = setTransformations(png, info, depth);
  png_read_update_info(png, info);
  if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != depth / 8 ||
      png_get_rowbytes(png, info) != static_cast<size_t>(width) * (depth / 8))
    return abandon(job);

  uint8_t *pixels = nullptr;
  job->pixmap = ZVBufferedImageDecoder::createLockedPixMap(accelerated, width, height, depth, pixels);
  if (job->pixmap == nullptr) return abandon(job);
  const ptrdiff_t stride = job->pixmap->getStride();
  job->rows = static_cast<png_bytepp>(png_malloc(png, sizeof(png_bytep) * height));
  for (uint32_t y = 0; y < height; ++y) job->rows[y] = pixels + y * stride;
  png_read_image(png, job->rows);

  const bool opaque = !alpha || premultiplyRows(pixels, stride, width, height);
  png_free(png, job->rows);
  job->rows = nullptr;
  png_destroy_read_struct(&job->png, &job->info, nullptr);
  return ZVBufferedImageDecoder::finishPixMap(job->pixmap, opaque);
}

}  // namespace

ZVPngDecoder *ZVPngDecoder::create(uint32_t budget, bool accelerated, uint8_t depth,
                                   ZVImageDecoderReceiver *receiver) {
  return new ZVPngDecoder(budget, accelerated, depth, receiver);
}

ZVPixMap *ZVPngDecoder::decode(const uint8_t *bytes, uint32_t size, uint32_t budget,
                               bool accelerated, uint8_t depth) {
  const uint32_t target = depth == 0 ? 32 : depth;
  if ((target != 16 && target != 24 && target != 32) || bytes == nullptr) return nullptr;
  Job job;
  memset(&job, 0, sizeof job);
  job.source.next = bytes;
  job.source.left = size;
  ZVPixMap *pixmap = run(&job, budget, accelerated, target);
  if (pixmap == nullptr || target != 16) return pixmap;
  ZVPixMap *packed = convertTo565(pixmap, accelerated);
  delete pixmap;
  return packed;
}

ZVPixMap *ZVPngDecoder::convertTo565(ZVPixMap *source, bool accelerated) {
  if (source == nullptr || source->getBitsPerPixel() != 32) return nullptr;
  const uint32_t width = source->getWidth(), height = source->getHeight();
  ZVPixMap *copy = ZVBufferedImageDecoder::createPixMap(accelerated, width, height, 16);
  if (copy == nullptr) return nullptr;
  {
    ZVPixMapLock from(source, ZVPixMap::LOCK_READ);
    ZVPixMapLock to(copy, ZVPixMap::LOCK_DRAW, ZVPixMapLock::BYTES);
    if (!from.ok() || !to.ok()) {
      delete copy;
      return nullptr;
    }
    for (uint32_t y = 0; y < height; ++y) {
      const uint32_t *in = from.row(static_cast<int>(y));
      uint16_t *out = reinterpret_cast<uint16_t *>(to.pixels() + y * to.stride());
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t w = in[x];
        out[x] = (w >> 24) == 0 ? 0 : ZVBufferedImageDecoder::pack565((w >> 16) & 255, (w >> 8) & 255, w & 255);
      }
    }
  }
  copy->setOpaque((source->getFlags() & ZVPixMap::FLAG_OPAQUE) != 0);
  return copy;
}

ZVPixMap *ZVPngDecoder::decodeBuffer(const uint8_t *bytes, uint32_t size) {
  return decode(bytes, size, getBudget(), isAccelerated(), getDepth());
}

}  // namespace zorva
