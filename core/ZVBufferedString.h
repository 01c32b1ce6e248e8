// An append-only byte buffer that grows in whole increments: the HTTP
// request text is assembled in one.
//
// Fields: anchor (its size is the capacity [bytes]), length (bytes in use)
// and increment (growth step [bytes]; 0 grows to the exact need).  A growth
// to hold `need` bytes makes the capacity ((need / increment) + 1) *
// increment, so an exact multiple still gains one more increment; a buffer
// is therefore reallocated about once per increment.  The bytes are not
// NUL-terminated.  Like a string, the buffer holds at most
// ZVString::kMaxLength bytes.  A failed append answers false and leaves the
// buffer as it was.
#ifndef ZV_CORE_ZVBUFFEREDSTRING_H
#define ZV_CORE_ZVBUFFEREDSTRING_H

#include "core/ZVFlexAnchor.h"
#include "core/ZVMemory.h"

namespace zorva {

class ZVString;
class ZVSubString;

class ZVBufferedString {
public:
  ZV_MEMORY_OPERATORS

  explicit ZVBufferedString(unsigned int increment = 0) : length(0), increment(increment) {}

  const char *getChars() const { return anchor.data; }
  unsigned int getLength() const { return length; }
  unsigned int getCapacity() const { return anchor.size; }

  // Room for n more bytes.
  bool reserve(unsigned int n);

  bool append(const ZVSubString &v);
  // The bytes of s without its NUL; a null s appends nothing (true).
  bool append(const char *s);
  bool append(char c);
  bool append(const ZVString &s);

  ZVFlexAnchor<char, ZVMallocFlexImplementor> anchor;
  unsigned int length;
  unsigned int increment;

private:
  bool appendBytes(const char *p, unsigned int n);
};

}  // namespace zorva

#endif  // ZV_CORE_ZVBUFFEREDSTRING_H
