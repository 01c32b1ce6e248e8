// rsvg-convert as an oracle for the filter primitives: a test writes a small
// SVG document whose filter chain mirrors what it applies, feeds it pixmaps
// as PNG data URIs, and reads back what rsvg-convert rendered.
//
// PNG holds straight (unpremultiplied) colour.  Inputs are made of pixels
// whose straight form is exact (colour channels 0 or equal to alpha), so
// rsvg starts from exactly our premultiplied pixels.  Its output is
// compared either exactly, by taking our result to straight colour with the
// rounding cairo's PNG writer uses, (c * 255 + a / 2) / a, or within a
// tolerance in premultiplied form.
#ifndef ZV_TESTS_GRAPHICS_RSVGORACLE_H
#define ZV_TESTS_GRAPHICS_RSVGORACLE_H

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "PixmapTestSupport.h"

namespace zv_test {

inline std::string base64(const std::vector<uint8_t> &data) {
  static const char *k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += k[v >> 18], out += k[(v >> 12) & 63], out += k[(v >> 6) & 63], out += k[v & 63];
  }
  if (i + 1 == data.size()) {
    const uint32_t v = data[i] << 16;
    out += k[v >> 18], out += k[(v >> 12) & 63], out += "==";
  } else if (i + 2 == data.size()) {
    const uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out += k[v >> 18], out += k[(v >> 12) & 63], out += k[(v >> 6) & 63], out += '=';
  }
  return out;
}

// cairo's unpremultiplication, as its PNG writer does it.
inline uint32_t straightOf(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 0) return 0;
  uint32_t out = a << 24;
  for (int s = 0; s < 24; s += 8) out |= ((((p >> s) & 255) * 255 + a / 2) / a) << s;
  return out;
}

inline uint32_t premultipliedOf(uint32_t straight) {
  const uint32_t a = straight >> 24;
  uint32_t out = a << 24;
  for (int s = 0; s < 24; s += 8) out |= ((((straight >> s) & 255) * a + 127) / 255) << s;
  return out;
}

// A data URI of the pixmap as a straight RGBA PNG.
inline std::string pngDataUri(const HeapPixMap &p) {
  const int w = p.width(), h = p.height();
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t s = straightOf(p.at(x, y));
      uint8_t *o = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      o[0] = (s >> 16) & 255, o[1] = (s >> 8) & 255, o[2] = s & 255, o[3] = s >> 24;
    }
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::vector<uint8_t> png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr)) return "";
  png.resize(size);
  return "data:image/png;base64," + base64(png);
}

// Renders `primitives` as the filter of an image of `source`, w x h, and
// answers rsvg-convert's pixels as straight 0xAARRGGBB words (empty when
// rendering failed).  `defs` may hold further elements (second inputs go
// in as feImage primitives inside `primitives`).
inline std::vector<uint32_t> rsvgRender(const HeapPixMap &source, const std::string &primitives) {
  const int w = source.width(), h = source.height();
  const std::string ws = std::to_string(w), hs = std::to_string(h);
  std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='" + ws +
      "' height='" + hs + "' viewBox='0 0 " + ws + " " + hs + "'>"
      "<defs><filter id='f' filterUnits='userSpaceOnUse' primitiveUnits='userSpaceOnUse' x='0' y='0' width='" +
      ws + "' height='" + hs + "' color-interpolation-filters='sRGB'>" + primitives +
      "</filter></defs><image x='0' y='0' width='" + ws + "' height='" + hs + "' xlink:href='" +
      pngDataUri(source) + "' filter='url(#f)'/></svg>";
  char dir[] = "/tmp/zvrsvgXXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string in = std::string(dir) + "/in.svg", out = std::string(dir) + "/out.png";
  std::ofstream(in) << svg;
  const std::string command = "rsvg-convert -o '" + out + "' '" + in + "' 2>/dev/null";
  std::vector<uint32_t> pixels;
  if (std::system(command.c_str()) == 0) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, out.c_str())) {
      image.format = PNG_FORMAT_BGRA;  // little-endian words 0xAARRGGBB
      if (static_cast<int>(image.width) == w && static_cast<int>(image.height) == h) {
        pixels.resize(static_cast<size_t>(w) * h);
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) pixels.clear();
      } else {
        png_image_free(&image);
      }
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(dir);
  return pixels;
}

// An feImage primitive of a pixmap the size of the filter region.
inline std::string feImage(const HeapPixMap &p, const std::string &result) {
  return "<feImage x='0' y='0' width='" + std::to_string(p.width()) + "' height='" + std::to_string(p.height()) +
         "' preserveAspectRatio='none' result='" + result + "' xlink:href='" + pngDataUri(p) + "'/>";
}

// Random pixels whose straight colour is exact: alpha anything, each colour
// channel 0 or equal to the alpha.
inline void fillExactRandom(const HeapPixMap &p, std::mt19937 &rng, bool opaque = false) {
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x) {
      const uint32_t kind = rng() % 4;
      const uint32_t a = opaque ? 255 : kind == 0 ? 0 : kind == 1 ? 255 : rng() % 256;
      uint32_t v = a << 24;
      for (int s = 0; s < 24; s += 8) v |= (rng() & 1 ? a : 0) << s;
      p.at(x, y) = v;
    }
}

inline bool haveRsvg() { return std::system("rsvg-convert --version >/dev/null 2>&1") == 0; }

}  // namespace zv_test

#endif  // ZV_TESTS_GRAPHICS_RSVGORACLE_H
