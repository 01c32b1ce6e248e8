#include "net/ZVDataUrl.h"

#include "core/ZVBase64.h"
#include "core/ZVMemory.h"
#include "core/internal/ZVAscii.h"
#include "net/ZVUrl.h"
#include "net/internal/ZVDataPayload.h"

#include <cstdint>
#include <cstring>

namespace zorva {

namespace {

// Index of the first ';' or ',' at or after `from`, or -1.
int findSeparator(const ZVSubString &t, unsigned int from) {
  for (unsigned int i = from; i < t.getLength(); ++i) {
    if (t[i] == ';' || t[i] == ',')
      return static_cast<int>(i);
  }
  return -1;
}

// Empties out and gives it a block of n bytes (at least one, so that an
// empty payload still has somewhere to be written).
bool freshBlock(ZVFlexAnchor<char, ZVMallocFlexImplementor> &out, unsigned int n) {
  out.resize(0);
  return out.resize(n ? n : 1);
}

bool decodeBase64(const ZVSubString &p, ZVFlexAnchor<char, ZVMallocFlexImplementor> &out,
                  unsigned int &length) {
  if (!freshBlock(out, zv_base64_decodedRoom(p.getLength())))
    return false;
  unsigned char *dst = reinterpret_cast<unsigned char *>(out.data);
  const unsigned int room = zv_base64_decodedRoom(p.getLength());
  Base64Status s = zv_base64_decode(p.getChars(), p.getLength(), dst, room, &length);
  if (s == Base64Done)
    return true;
  if (s != Base64PercentEncoded)
    return false;
  // Still percent-encoded: decode the escapes, then the base64 once more.
  char *text = static_cast<char *>(ZVMemory::allocSize(static_cast<size_t>(p.getLength()) + 1));
  if (!text)
    return false;
  const unsigned int n = zv_percentDecode(p, &text);
  s = zv_base64_decode(text, n, dst, room, &length);
  zvfree(text);
  return s == Base64Done;
}

bool decodePlain(const ZVSubString &p, ZVFlexAnchor<char, ZVMallocFlexImplementor> &out,
                 unsigned int &length) {
  if (!freshBlock(out, p.getLength()))
    return false;
  const char *in = p.getChars();
  const unsigned int n = p.getLength();
  char *dst = out.data;
  unsigned int w = 0;
  for (unsigned int i = 0; i < n; ++i) {
    if (in[i] != '%') {
      dst[w++] = in[i];
      continue;
    }
    if (n - i < 3)
      return false;
    const int hi = zv_hexDigitValue(in[i + 1]);
    const int lo = zv_hexDigitValue(in[i + 2]);
    if (hi < 0 || lo < 0)
      return false;
    dst[w++] = static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  length = w;
  return true;
}

}  // namespace

unsigned int zv_percentDecode(const ZVSubString &in, char **out) {
  const char *p = in.getChars();
  const unsigned int n = in.getLength();
  char *dst = *out;
  unsigned int w = 0;
  for (unsigned int i = 0; i < n; ++i) {
    if (p[i] != '%') {
      dst[w++] = p[i];
    } else if (n - i > 2) {
      dst[w++] = static_cast<char>(ZVSubString(p + i + 1, 2).toHexValue());
      i += 2;
    }
  }
  dst[w] = '\0';
  return w;
}

bool zv_decodeDataPayload(const ZVSubString &path, ZVFlexAnchor<char, ZVMallocFlexImplementor> &out) {
  int sep = findSeparator(path, 0);
  if (sep < 0)
    return false;
  bool base64 = false;
  while (path[static_cast<unsigned int>(sep)] == ';') {
    const unsigned int start = static_cast<unsigned int>(sep) + 1;
    const int next = findSeparator(path, start);
    if (next < 0)
      return false;
    const ZVSubString parameter(path.getChars() + start, static_cast<unsigned int>(next) - start);
    if (!parameter.startsWithNoCase("charset=") && parameter == "base64")
      base64 = true;
    sep = next;
  }
  const unsigned int from = static_cast<unsigned int>(sep) + 1;
  const ZVSubString payload(path.getChars() + from, path.getLength() - from);

  unsigned int length = 0;
  if (!(base64 ? decodeBase64(payload, out, length) : decodePlain(payload, out, length)))
    return false;
  return out.resize(length);
}

bool zv_decodeDataUrl(const ZVUrl &url, ZVFlexAnchor<char, ZVMallocFlexImplementor> &out) {
  return zv_decodeDataPayload(ZVSubString(url.getPath()), out);
}

}  // namespace zorva
