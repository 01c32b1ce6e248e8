// Append-only byte buffer growing in whole increments.
#include "core/ZVBufferedString.h"

#include "core/ZVString.h"
#include "core/ZVSubString.h"

#include <cstdint>
#include <cstring>

namespace zorva {

bool ZVBufferedString::reserve(unsigned int n) {
  uint64_t need = static_cast<uint64_t>(length) + n;
  if (need > ZVString::kMaxLength)
    return false;
  if (need <= anchor.size)
    return true;
  uint64_t capacity = increment ? (need / increment + 1) * increment : need;
  if (capacity > 0xFFFFFFFFu)
    return false;
  return anchor.resize(static_cast<unsigned int>(capacity));
}

bool ZVBufferedString::appendBytes(const char *p, unsigned int n) {
  if (n == 0)
    return true;
  // Bytes taken from this buffer itself move with it when it grows.
  uintptr_t at = reinterpret_cast<uintptr_t>(p), base = reinterpret_cast<uintptr_t>(anchor.data);
  bool inside = anchor.data && at >= base && at < base + length;
  if (!reserve(n))
    return false;
  if (inside)
    p = anchor.data + (at - base);
  std::memmove(anchor.lock() + length, p, n);
  anchor.unlock();
  length += n;
  return true;
}

bool ZVBufferedString::append(const ZVSubString &v) { return appendBytes(v.data, v.length); }

bool ZVBufferedString::append(const char *s) {
  if (!s)
    return true;
  size_t n = std::strlen(s);
  if (n > ZVString::kMaxLength)
    return false;
  return appendBytes(s, static_cast<unsigned int>(n));
}

bool ZVBufferedString::append(char c) { return appendBytes(&c, 1); }

bool ZVBufferedString::append(const ZVString &s) { return appendBytes(s.getChars(), s.getLength()); }

}  // namespace zorva
