// Arbitrary bytes through the UTF-8 readers and the UTF-16 conversion.  The
// conversion's UTF-8 output is always well formed, so converting it again
// must give it back unchanged; repair, decoding and stepping must stay inside
// the buffer.
#include "core/ZVMemory.h"
#include "core/ZVSubStringUTF8.h"
#include "core/ZVWString.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace zorva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 0x10000)
    return 0;
  const unsigned int len = static_cast<unsigned int>(size);
  char *buf = static_cast<char *>(zvmalloc(len));
  if (len > 0)
    std::memcpy(buf, data, len);

  const unsigned int units = ZVWString::fromUTF8(buf, len, nullptr, 0);
  char16_t *wide = static_cast<char16_t *>(zvmalloc(units * 2));
  if (ZVWString::fromUTF8(buf, len, wide, units) != units)
    abort();
  const unsigned int bytes = ZVWString::toUTF8(wide, units, nullptr, 0);
  char *narrow = static_cast<char *>(zvmalloc(bytes));
  if (ZVWString::toUTF8(wide, units, narrow, bytes) != bytes)
    abort();
  char16_t *wide2 = static_cast<char16_t *>(zvmalloc(units * 2));
  if (ZVWString::fromUTF8(narrow, bytes, wide2, units) != units ||
      (units > 0 && std::memcmp(wide, wide2, units * 2) != 0))
    abort();

  ZVSubStringUTF8 view(buf, len);
  unsigned int cp;
  for (unsigned int pos = 0; pos < len; pos = view.getNextPos(pos)) {
    ZVSubStringUTF8::seqToChar(ZVSubString(buf + pos, len - pos), cp);
    if (view.getPrevPos(view.getNextPos(pos)) > pos)
      abort();
  }
  ZVSubStringUTF8::forceValid(buf, len, '?');

  zvfree(wide2);
  zvfree(narrow);
  zvfree(wide);
  zvfree(buf);
  return 0;
}
