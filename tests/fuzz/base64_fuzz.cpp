// Base64 decoding of arbitrary text: the decoder must stay inside the room
// (the output buffer is exactly that large, so ASan sees any overrun), and
// whatever it decodes must encode back to text that decodes to the same bytes.
#include "core/ZVBase64.h"
#include "core/ZVMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace zorva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > 0x10000)
    return 0;
  // The first byte picks a capacity below the room now and then.
  const char *text = reinterpret_cast<const char *>(data + 1);
  const unsigned int len = static_cast<unsigned int>(size - 1);
  const unsigned int room = zv_base64_decodedRoom(len);
  const unsigned int capacity = data[0] < 32 && room > data[0] ? data[0] : room;
  unsigned char *out = static_cast<unsigned char *>(zvmalloc(capacity));
  unsigned int n = 0;
  Base64Status status = zv_base64_decode(text, len, out, capacity, &n);
  if (status == Base64Done) {
    if (n > capacity)
      abort();
    ZVString encoded = zv_base64_encode(ZVSubString(reinterpret_cast<char *>(out), n));
    ZVString again = zv_base64_decodeToString(ZVSubString(encoded));
    if (n > 0 && (again.getLength() != n || std::memcmp(again.getChars(), out, n) != 0))
      abort();
  }
  ZVString s = zv_base64_decodeToString(ZVSubString(text, len));
  if (!s.isNull() && s.getLength() > room)
    abort();
  zvfree(out);
  return 0;
}
