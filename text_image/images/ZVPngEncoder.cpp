// The PNG encoder: libpng's write path into a growing memory buffer.
//
// The libpng calls sit in one plain function with no C++ objects to unwind,
// since an error returns there through longjmp.
#include "text_image/images/ZVPngEncoder.h"

#include <png.h>

#include <cstring>

#include "graphics/ZVPixMap.h"
#include "text_image/images/internal/ZVPngMemory.h"

namespace zorva {

namespace {

// Errors end the encoding through the jump buffer; nothing is printed.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void writeData(png_structp png, png_bytep data, size_t count) {
  ZVPngEncoder::Output *out = static_cast<ZVPngEncoder::Output *>(png_get_io_ptr(png));
  const uint64_t need = static_cast<uint64_t>(out->length) + count;
  if (need > out->bytes.size) {
    uint64_t grown = static_cast<uint64_t>(out->bytes.size) * 2;
    if (grown < need) grown = need < 4096 ? 4096 : need;
    if (grown > 0xFFFFFFFFu) grown = need;
    if (need > 0xFFFFFFFFu || !out->bytes.resize(static_cast<unsigned>(grown)))
      png_error(png, "Ran out of memory for pixmap encoding");
  }
  memcpy(out->bytes.data + out->length, data, count);
  out->length = static_cast<uint32_t>(need);
}

void flushData(png_structp) {}

// Straight colour from a premultiplied word, as bytes R, G, B, A.
void unpremultiply(uint32_t word, png_bytep out) {
  const uint32_t a = word >> 24;
  out[3] = static_cast<png_byte>(a);
  if (a == 0) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  for (int i = 0; i < 3; ++i) {
    const uint32_t c = (word >> (16 - 8 * i)) & 255;
    const uint32_t v = (c * 255 + a / 2) / a;
    out[i] = static_cast<png_byte>(v > 255 ? 255 : v);
  }
}

// Writes the image; false when libpng failed (the structures are destroyed
// either way).
bool writePng(png_structp png, png_infop info, ZVPngEncoder::Output *out, const uint8_t *pixels,
              int32_t stride, uint32_t width, uint32_t height, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, writeData, flushData);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t *src = reinterpret_cast<const uint32_t *>(pixels + static_cast<ptrdiff_t>(y) * stride);
    for (uint32_t x = 0; x < width; ++x) unpremultiply(src[x], row + 4 * x);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

ZVPngEncoder *ZVPngEncoder::create(uint32_t setting) { return new ZVPngEncoder(setting); }

ZVPngEncoder::~ZVPngEncoder() {
  for (uint32_t i = 0; i < m_outputs.getCount(); ++i) delete m_outputs[i];
  m_outputs.clear();
}

const char *ZVPngEncoder::encodeAll(ZVPixMap *pixmap, uint32_t &size) {
  if (pixmap == nullptr) return nullptr;
  return encode(pixmap, ZVRect<int>(0, 0, pixmap->getWidth(), pixmap->getHeight()), size);
}

const char *ZVPngEncoder::encode(ZVPixMap *pixmap, const ZVRect<int> &rect, uint32_t &size) {
  if (pixmap == nullptr || pixmap->getBitsPerPixel() != 32) return nullptr;
  const int width = static_cast<int>(pixmap->getWidth()), height = static_cast<int>(pixmap->getHeight());
  if (rect.left < 0 || rect.top < 0 || rect.right > width || rect.bottom > height ||
      rect.left >= rect.right || rect.top >= rect.bottom)
    return nullptr;
  const uint32_t w = static_cast<uint32_t>(rect.right - rect.left);
  const uint32_t h = static_cast<uint32_t>(rect.bottom - rect.top);

  Output *out = new Output;
  if (out == nullptr) return nullptr;
  png_bytep row = static_cast<png_bytep>(zvmalloc(w * 4));
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, pngError,
                                              ZVPngMemory::warning, nullptr,
                                              ZVPngMemory::allocate, ZVPngMemory::release);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  uint8_t *pixels = nullptr;
  bool ok = row != nullptr && info != nullptr;
  if (ok) {
    ok = pixmap->lock(ZVPixMap::LOCK_READ, &pixels) == ZVPixMap::LOCK_SUCCESS && pixels != nullptr &&
         pixmap->getBuffer() != nullptr;
    if (ok) {
      const uint8_t *first = pixels + static_cast<ptrdiff_t>(rect.top) * pixmap->getStride() + rect.left * 4;
      ok = writePng(png, info, out, first, pixmap->getStride(), w, h, row);
      png = nullptr;  // destroyed by writePng
    }
    pixmap->unlock();
  }
  if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  zvfree(row);
  if (ok) ok = out->bytes.resize(out->length) && m_outputs.append(out);
  if (!ok) {
    delete out;
    return nullptr;
  }
  size = out->length;
  return out->bytes.data;
}

void ZVPngEncoder::release(const char *bytes) {
  if (bytes == nullptr) return;
  for (uint32_t i = 0; i < m_outputs.getCount(); ++i)
    if (m_outputs[i]->bytes.data == bytes) {
      delete m_outputs[i];
      m_outputs.removeAt(i);
      return;
    }
}

}  // namespace zorva
