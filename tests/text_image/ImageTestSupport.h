// Shared plumbing of the image tests: the test images, pictures copied out
// of pixmaps, and reference decodes that call libjpeg and libpng directly
// with the documented transformations and the documented conversions.
#ifndef ZV_TESTS_TEXT_IMAGE_IMAGETESTSUPPORT_H
#define ZV_TESTS_TEXT_IMAGE_IMAGETESTSUPPORT_H

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>
extern "C" {
#include <jpeglib.h>
}

#include "graphics/ZVPixMap.h"

namespace zv_test {

inline std::string imagePath(const std::string &name) {
  return std::string(ZV_SOURCE_DIR) + "/tests/data/images/" + name;
}

inline std::vector<uint8_t> readImage(const std::string &name) {
  std::ifstream in(imagePath(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A decoded picture: packed rows of bits / 8 bytes per pixel.
struct Picture {
  uint32_t width = 0, height = 0, bits = 0;
  bool opaque = false;
  std::vector<uint8_t> bytes;
  bool operator==(const Picture &o) const {
    return width == o.width && height == o.height && bits == o.bits && bytes == o.bytes;
  }
  uint32_t word(uint32_t x, uint32_t y) const {
    const uint8_t *p = &bytes[(static_cast<size_t>(y) * width + x) * (bits / 8)];
    uint32_t w = 0;
    for (uint32_t i = 0; i < bits / 8; ++i) w |= static_cast<uint32_t>(p[i]) << (8 * i);
    return w;
  }
};

inline Picture pictureOf(const zorva::ZVPixMap *pixmap) {
  Picture p;
  p.width = pixmap->getWidth();
  p.height = pixmap->getHeight();
  p.bits = pixmap->getBitsPerPixel();
  p.opaque = (pixmap->getFlags() & zorva::ZVPixMap::FLAG_OPAQUE) != 0;
  const size_t row = static_cast<size_t>(p.width) * (p.bits / 8);
  p.bytes.resize(row * p.height);
  for (uint32_t y = 0; y < p.height; ++y)
    memcpy(&p.bytes[y * row], pixmap->getBuffer() + static_cast<ptrdiff_t>(y) * pixmap->getStride(), row);
  return p;
}

// The documented per-pixel conversions.
inline uint16_t pack565(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
inline void putPixel(Picture &p, size_t i, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  uint8_t *d = &p.bytes[i * (p.bits / 8)];
  if (p.bits == 16) {
    const uint16_t v = pack565(r, g, b);
    d[0] = static_cast<uint8_t>(v);
    d[1] = static_cast<uint8_t>(v >> 8);
    return;
  }
  d[0] = static_cast<uint8_t>(b);
  d[1] = static_cast<uint8_t>(g);
  d[2] = static_cast<uint8_t>(r);
  if (p.bits == 32) d[3] = static_cast<uint8_t>(a);
}
// The library's byte scaling, (t + (t >> 8) + 128) >> 8 with t = x a.
inline uint32_t scaleByte(uint32_t x, uint32_t a) {
  const uint32_t t = x * a;
  return (t + (t >> 8) + 128) >> 8;
}

// --- libjpeg, plainly: RGB or grey rows, then the converter table ---------
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
inline void jpegErrorExit(j_common_ptr c) { longjmp(reinterpret_cast<JpegError *>(c->err)->jump, 1); }
inline void jpegSilent(j_common_ptr, int) {}

// False on failure (CMYK among them).  scale: 1, 2, 4 or 8.
inline bool referenceJpeg(const std::vector<uint8_t> &file, uint32_t scale, uint32_t bits, Picture &out) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.emit_message = jpegSilent;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.jpeg_color_space != JCS_GRAYSCALE && cinfo.jpeg_color_space != JCS_YCbCr &&
      cinfo.jpeg_color_space != JCS_RGB) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.scale_num = 1;
  cinfo.scale_denom = scale;
  jpeg_start_decompress(&cinfo);
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  out.bits = bits;
  out.bytes.assign(static_cast<size_t>(out.width) * out.height * (bits / 8), 0);
  const int n = cinfo.output_components;
  std::vector<uint8_t> row(static_cast<size_t>(out.width) * n);
  while (cinfo.output_scanline < cinfo.output_height) {
    const size_t y = cinfo.output_scanline;
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&cinfo, &r, 1);
    for (size_t x = 0; x < out.width; ++x) {
      const uint8_t *s = &row[x * n];
      if (n == 3)
        putPixel(out, y * out.width + x, s[0], s[1], s[2], 255);
      else
        putPixel(out, y * out.width + x, s[0], s[0], s[0], 255);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  out.opaque = true;
  return true;
}

// A baseline JPEG of the size from libjpeg's encoder: a smooth pattern.
inline std::vector<uint8_t> makeJpeg(uint32_t width, uint32_t height, bool grey, int quality = 90) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char *mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * cinfo.input_components);
  while (cinfo.next_scanline < height) {
    const uint32_t y = cinfo.next_scanline;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t *p = &row[static_cast<size_t>(x) * cinfo.input_components];
      p[0] = static_cast<uint8_t>((x * 255) / (width ? width : 1));
      if (!grey) {
        p[1] = static_cast<uint8_t>((y * 255) / (height ? height : 1));
        p[2] = static_cast<uint8_t>((x ^ y) & 255);
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(mem, mem + size);
  free(mem);
  return out;
}

// --- libpng, plainly: the documented transformations, then premultiply ---
struct PngReader {
  const std::vector<uint8_t> *file;
  size_t at;
};
inline void pngRead(png_structp png, png_bytep out, size_t n) {
  PngReader *r = static_cast<PngReader *>(png_get_io_ptr(png));
  if (r->at + n > r->file->size()) png_error(png, "Read Error");
  memcpy(out, r->file->data() + r->at, n);
  r->at += n;
}
inline void pngQuiet(png_structp, png_const_charp) {}

// False on failure.  bits 16 decodes at 32 and packs (alpha 0 gives 0).
inline bool referencePng(const std::vector<uint8_t> &file, uint32_t bits, Picture &out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, pngQuiet);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  PngReader reader{&file, 0};
  png_set_read_fn(png, &reader, pngRead);
  png_read_info(png, info);
  png_uint_32 w, h;
  int depth, type;
  png_get_IHDR(png, info, &w, &h, &depth, &type, nullptr, nullptr, nullptr);
  const uint32_t decodeBits = bits == 16 ? 32 : bits;
  // The list, in its order.
  if (depth == 16) png_set_strip_16(png);
  if (depth < 8) png_set_packing(png);
  if (depth < 8 && type == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  bool alpha = (type & 4) != 0;
  if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);
    alpha = true;
  }
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if (decodeBits == 24 && alpha) png_set_strip_alpha(png);
  if (decodeBits == 32 && !alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_fixed_point gamma;
  if (png_get_gAMA_fixed(png, info, &gamma) && gamma != 45455) png_set_gamma(png, 2.0, gamma / 100000.0);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  pixels.resize(stride * h);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = &pixels[y * stride];
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  out.width = w;
  out.height = h;
  out.bits = bits;
  out.opaque = true;
  out.bytes.assign(static_cast<size_t>(w) * h * (bits / 8), 0);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    const uint8_t *s = &pixels[i * (decodeBits / 8)];
    uint32_t b = s[0], g = s[1], r = s[2], a = decodeBits == 32 ? s[3] : 255;
    if (a < 255) {
      out.opaque = false;
      r = scaleByte(r, a);
      g = scaleByte(g, a);
      b = scaleByte(b, a);
    }
    if (bits == 16 && a == 0) r = g = b = 0;
    putPixel(out, i, r, g, b, a);
  }
  return true;
}

// A PNG made by libpng's writer: RGBA 8-bit rows as given.
inline std::vector<uint8_t> makePng(uint32_t width, uint32_t height, int colourType,
                                    const std::vector<uint8_t> &samples) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, size_t n) {
        auto *o = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(p));
        o->insert(o->end(), d, d + n);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t channels = png_get_channels(png, info);
  for (uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(&samples[y * width * channels]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A PNG of an IHDR with the size and type (8 bits), an IDAT of zlib-packed
// zero bytes and IEND; every CRC right unless badCrc.
inline std::vector<uint8_t> makeRawPng(uint32_t width, uint32_t height, int colourType,
                                       size_t zeros = 4096, bool badCrc = false) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto be32 = [&](std::vector<uint8_t> &v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
  };
  auto chunk = [&](const char *type, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    be32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), body.begin(), body.end());
    uint32_t crc = static_cast<uint32_t>(::crc32(0, body.data(), static_cast<uInt>(body.size())));
    be32(out, badCrc ? crc ^ 1 : crc);
  };
  std::vector<uint8_t> ihdr;
  be32(ihdr, width);
  be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(colourType), 0, 0, 0});
  chunk("IHDR", ihdr);
  std::vector<uint8_t> raw(zeros, 0);
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(packedSize);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return out;
}

}  // namespace zv_test

#endif  // ZV_TESTS_TEXT_IMAGE_IMAGETESTSUPPORT_H
