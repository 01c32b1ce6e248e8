// A ZVSubString read as UTF-8.
//
// Stepping (getNextPos, getPrevPos) looks only at whether a byte is a
// continuation byte (10xxxxxx); it never decodes.  Decoding (seqToChar) and
// the lead-byte rule are deliberately lenient: overlong forms, surrogate code
// points and the lead bytes 0xC0, 0xC1 and 0xF5-0xF7 are accepted, since key
// characters and repaired buffers only need to be split into sequences, not
// validated.  Strict conversion lives in ZVWString.
//
// Lead bytes: 0xxxxxxx 1 byte, 110xxxxx 2, 1110xxxx 3, 11110xxx 4;
// 10xxxxxx and 11111xxx are invalid as leads.
//
// Positions and lengths are byte offsets into the view.
#ifndef ZV_CORE_ZVSUBSTRINGUTF8_H
#define ZV_CORE_ZVSUBSTRINGUTF8_H

#include "core/ZVSubString.h"

namespace zorva {

class ZVSubStringUTF8 : public ZVSubString {
public:
  using ZVSubString::ZVSubString;
  ZVSubStringUTF8(const ZVSubString &s) : ZVSubString(s) {}

  // Writes cp as UTF-8 into out (room for 4 bytes) and returns the byte
  // count: 1 below 0x80, 2 below 0x800, 3 below 0x10000, else 4.  Defined for
  // cp up to 0x1FFFFF; higher bits are dropped.
  static int charToSeq(unsigned int cp, unsigned char *out);

  // Decodes the first sequence of seq.  False for an empty view, an invalid
  // lead byte, a sequence cut short by the end of the view (cp then holds the
  // lead's payload) or a byte that should continue the sequence and does not.
  static bool seqToChar(ZVSubString seq, unsigned int &cp);

  // The start of the character after the one at pos: the first index after
  // pos that is not a continuation byte, or the length (also for pos at or
  // beyond the length).
  unsigned int getNextPos(unsigned int pos) const;

  // The start of the character before pos: the closest index below pos that
  // is not a continuation byte, or 0 when only continuation bytes precede
  // pos.  pos 0 gives 0; pos beyond the length gives pos - 1.
  unsigned int getPrevPos(unsigned int pos) const;

  // Repairs buf in place, walking from the start: an invalid lead byte is
  // replaced; a sequence whose span (the lead's n bytes, cut at the end of
  // the buffer) holds a byte that is not a continuation byte has its whole
  // span replaced, byte by byte.  A sequence cut short by the end of the
  // buffer is left alone.  True when nothing was replaced.
  static bool forceValid(char *buf, unsigned int len, char replacement);

  // The length of the sequence that `lead` starts; false for a continuation
  // byte or 11111xxx.
  static bool getSequenceLength(char lead, unsigned int &length);

  static bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
  }
};

}  // namespace zorva

#endif  // ZV_CORE_ZVSUBSTRINGUTF8_H
