// zlib's deflate of a whole string at level 9, for tests that need gzip
// (window bits 31) or zlib-wrapped (15) bytes to feed the readers.
#ifndef ZV_TESTS_SUPPORT_DEFLATE_H
#define ZV_TESTS_SUPPORT_DEFLATE_H

#include <string>
#include <zlib.h>

namespace zv_test {

inline std::string compressed(const std::string &text, int windowBits) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(compressBound(static_cast<uLong>(text.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef *>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
inline std::string gzipped(const std::string &t) { return compressed(t, 31); }
inline std::string zlibbed(const std::string &t) { return compressed(t, 15); }

}  // namespace zv_test

#endif  // ZV_TESTS_SUPPORT_DEFLATE_H
