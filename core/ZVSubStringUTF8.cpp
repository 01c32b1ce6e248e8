// UTF-8 stepping, lenient decoding and in-place repair over a byte view.
#include "core/ZVSubStringUTF8.h"

namespace zorva {

bool ZVSubStringUTF8::getSequenceLength(char lead, unsigned int &length) {
  const unsigned char b = static_cast<unsigned char>(lead);
  if (b < 0x80)
    length = 1;
  else if (b < 0xC0)
    return false;
  else if (b < 0xE0)
    length = 2;
  else if (b < 0xF0)
    length = 3;
  else if (b < 0xF8)
    length = 4;
  else
    return false;
  return true;
}

int ZVSubStringUTF8::charToSeq(unsigned int cp, unsigned char *out) {
  if (cp < 0x80) {
    out[0] = static_cast<unsigned char>(cp);
    return 1;
  }
  int n = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  static const unsigned char kLeadMark[5] = {0, 0, 0xC0, 0xE0, 0xF0};
  static const unsigned char kLeadPayload[5] = {0, 0, 0x1F, 0x0F, 0x07};
  for (int i = n - 1; i > 0; --i) {
    out[i] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    cp >>= 6;
  }
  out[0] = static_cast<unsigned char>(kLeadMark[n] | (cp & kLeadPayload[n]));
  return n;
}

bool ZVSubStringUTF8::seqToChar(ZVSubString seq, unsigned int &cp) {
  if (seq.length == 0)
    return false;
  unsigned int n;
  if (!getSequenceLength(seq.data[0], n))
    return false;
  const unsigned char lead = static_cast<unsigned char>(seq.data[0]);
  if (n == 1) {
    cp = lead;
    return true;
  }
  cp = lead & (0x7Fu >> n);
  if (seq.length < n)
    return false;
  for (unsigned int i = 1; i < n; ++i) {
    if (!isContinuation(seq.data[i]))
      return false;
    cp = cp << 6 | (static_cast<unsigned char>(seq.data[i]) & 0x3F);
  }
  return true;
}

unsigned int ZVSubStringUTF8::getNextPos(unsigned int pos) const {
  if (pos >= length)
    return length;
  unsigned int i = pos + 1;
  while (i < length && isContinuation(data[i]))
    ++i;
  return i;
}

unsigned int ZVSubStringUTF8::getPrevPos(unsigned int pos) const {
  if (pos == 0)
    return 0;
  unsigned int i = pos - 1;
  if (i >= length)
    return i;
  while (i > 0 && isContinuation(data[i]))
    --i;
  return i;
}

bool ZVSubStringUTF8::forceValid(char *buf, unsigned int len, char replacement) {
  bool untouched = true;
  unsigned int i = 0;
  while (i < len) {
    unsigned int n;
    if (!getSequenceLength(buf[i], n)) {
      buf[i++] = replacement;
      untouched = false;
      continue;
    }
    // The span is cut at the end of the buffer; a cut span whose bytes all
    // continue the sequence is a character still arriving, not an error.
    const unsigned int end = n < len - i ? i + n : len;
    for (unsigned int j = i + 1; j < end; ++j) {
      if (!isContinuation(buf[j])) {
        for (unsigned int k = i; k < end; ++k)
          buf[k] = replacement;
        untouched = false;
        break;
      }
    }
    i = end;
  }
  return untouched;
}

}  // namespace zorva
