// The gzip reader on arbitrary bytes, fed in fuzzed blocks through
// readChunk, against a plain zlib loop over the whole input with the same
// member rule: the same verdict (complete, cut, error) and, unless the
// stream fails, the same bytes out.
#include "net/ZVGUnzip.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace zorva;

namespace {

const size_t kMaxOut = 1 << 22;  // inflated bytes compared at most

enum Verdict { Complete, Cut, Failed, TooLong };

Verdict plainZlib(const uint8_t *data, size_t size, std::string &out) {
  z_stream s;
  std::memset(&s, 0, sizeof s);
  if (inflateInit2(&s, 47) != Z_OK)
    abort();
  s.next_in = const_cast<Bytef *>(data);
  s.avail_in = static_cast<uInt>(size);
  Verdict v = Cut;
  unsigned char block[4096];
  bool full = false;  // zlib may hold output after filling a block
  while (s.avail_in > 0 || full) {
    s.next_out = block;
    s.avail_out = sizeof block;
    const int rc = inflate(&s, Z_NO_FLUSH);
    full = s.avail_out == 0;
    if (rc == Z_BUF_ERROR && s.avail_in == 0)
      break;
    if (rc == Z_OK || rc == Z_STREAM_END)  // a failing call's bytes are not handed on
      out.append(reinterpret_cast<char *>(block), sizeof block - s.avail_out);
    if (out.size() > kMaxOut) {
      v = TooLong;
      break;
    }
    if (rc == Z_STREAM_END) {
      v = Complete;
      // As zcat: another member only where both magic bytes follow.
      const bool another = s.avail_in >= 2 && s.next_in[0] == 0x1f && s.next_in[1] == 0x8b;
      if (!another)
        break;
      inflateReset(&s);
      v = Cut;
    } else if (rc != Z_OK) {
      v = Failed;
      break;
    }
  }
  inflateEnd(&s);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 1 << 16)
    return 0;
  const unsigned step = 1 + data[0] * 16u;  // the block size the input is fed in
  ++data;
  --size;
  std::string expected;
  const Verdict want = plainZlib(data, size, expected);
  if (want == TooLong)
    return 0;

  ZVGUnzip reader;
  std::string got;
  ZVGUnzip::Status last = ZVGUnzip::NeedInput;
  for (size_t at = 0; at < size && last != ZVGUnzip::Error;) {
    const size_t n = size - at < step ? size - at : step;
    reader.setInput(reinterpret_cast<const char *>(data + at), static_cast<unsigned int>(n));
    at += n;
    const char *chunk;
    unsigned int produced;
    while ((last = reader.readChunk(chunk, produced)) == ZVGUnzip::DataProduced)
      got.append(chunk, produced);
  }
  // Before a failure, how much was handed on depends on the blocks' sizes.
  if (want != Failed && got != expected)
    abort();
  const bool same = (want == Complete && last == ZVGUnzip::Complete) ||
                    (want == Cut && last == ZVGUnzip::NeedInput) ||
                    (want == Failed && last == ZVGUnzip::Error);
  if (!same)
    abort();
  return 0;
}
