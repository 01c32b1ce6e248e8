// Base64 codec.  The decoder reads groups of four characters through a
// 256-entry table (alphabet 0-63, '=' end of data, '%' and line breaks
// flagged, everything else invalid) and stores a byte only once it counts,
// so nothing past the reported length is ever written.  Runs of plain data
// groups go through placed-bit tables, four characters per step.
#include "core/ZVBase64.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zorva {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr unsigned char kPad = 127;      // '=': end of data
constexpr unsigned char kPercent = 253;  // '%': still percent-encoded
constexpr unsigned char kLineEnd = 254;  // LF, CR
constexpr unsigned char kInvalid = 255;  // every other byte, space included

struct DecodeTable {
  unsigned char value[256];
  constexpr DecodeTable() : value() {
    for (int i = 0; i < 256; ++i)
      value[i] = kInvalid;
    for (int i = 0; i < 64; ++i)
      value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    value[static_cast<unsigned char>('=')] = kPad;
    value[static_cast<unsigned char>('%')] = kPercent;
    value[static_cast<unsigned char>('\n')] = kLineEnd;
    value[static_cast<unsigned char>('\r')] = kLineEnd;
  }
};

constexpr DecodeTable kDecode;

// The fast road's tables: a character's six bits already in place in the
// group's 24-bit word, and bit 24 set for anything that is not data (pad,
// line breaks, space, '%', invalid), so one OR of four entries both builds
// the three bytes and tells whether the group is plain data.
constexpr uint32_t kNotData = 1u << 24;

struct PlacedTable {
  uint32_t value[4][256];
  constexpr PlacedTable() : value() {
    for (int slot = 0; slot < 4; ++slot) {
      for (int c = 0; c < 256; ++c) {
        const unsigned char v = DecodeTable().value[c];
        value[slot][c] = v < 64 ? static_cast<uint32_t>(v) << (18 - 6 * slot) : kNotData;
      }
    }
  }
};

constexpr PlacedTable kPlaced;

uint32_t placedWord(const unsigned char *c) {
  return kPlaced.value[0][c[0]] | kPlaced.value[1][c[1]] | kPlaced.value[2][c[2]] |
         kPlaced.value[3][c[3]];
}

bool isSkipped(char c) {
  return c == '\r' || c == '\n' || c == ' ';
}

// Reads one group of four characters starting at `pos`; input that ends
// inside a group reads as '=' pad characters.
struct Group {
  unsigned char value[4];
  bool percent;
};

Group readGroup(const char *in, unsigned int len, unsigned int &pos) {
  Group g{};
  for (int i = 0; i < 4; ++i) {
    while (pos < len && isSkipped(in[pos]))
      ++pos;
    char c = pos < len ? in[pos++] : '=';
    g.value[i] = kDecode.value[static_cast<unsigned char>(c)];
    g.percent |= c == '%';
  }
  return g;
}

bool isData(unsigned char v) {
  return v < 64;
}

}  // namespace

unsigned int zv_base64_decodedRoom(unsigned int len) {
  return static_cast<unsigned int>(3ull * len / 4);
}

Base64Status zv_base64_decode(const char *in, unsigned int len, unsigned char *out,
                              unsigned int capacity, unsigned int *outLen) {
  unsigned int room = zv_base64_decodedRoom(len);
  if (capacity < room)
    room = capacity;
  unsigned int written = 0;
  unsigned int pos = 0;
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(in);
  while (pos < len) {
    // Fast road: groups of four data characters with room for their three
    // bytes decode through the placed tables, storing exactly those bytes;
    // the first other group takes the general road below, which gives the
    // same result for a plain one.
    size_t groups = std::min<size_t>((len - pos) / 4, (room - written) / 3);
    const unsigned char *src = bytes + pos;
    unsigned char *dst = out + written;
    // Two groups, six bytes, per step while both are plain data.
    for (; groups >= 2; groups -= 2, src += 8, dst += 6) {
      const uint32_t a = placedWord(src), b = placedWord(src + 4);
      if ((a | b) & kNotData)
        break;
      const uint64_t bigEndian = __builtin_bswap64((static_cast<uint64_t>(a) << 24 | b) << 16);
      std::memcpy(dst, &bigEndian, 6);
    }
    if (groups > 0) {
      const uint32_t a = placedWord(src);
      if (!(a & kNotData)) {
        dst[0] = static_cast<unsigned char>(a >> 16);
        dst[1] = static_cast<unsigned char>(a >> 8);
        dst[2] = static_cast<unsigned char>(a);
        src += 4;
        dst += 3;
      }
    }
    pos = static_cast<unsigned int>(src - bytes);
    written = static_cast<unsigned int>(dst - out);
    if (pos >= len)
      break;
    Group g = readGroup(in, len, pos);
    const unsigned char w = g.value[0], x = g.value[1], y = g.value[2], z = g.value[3];
    for (unsigned char v : g.value) {
      if (!isData(v) && v != kPad)
        return g.percent ? Base64PercentEncoded : Base64Invalid;
    }
    if (w == kPad)
      break;
    if (written == room)
      return Base64OutputFullAtGroup;
    // A character before '=' contributes bits to a byte that is never
    // completed; such a byte is not counted and so not stored.
    if (x == kPad)
      break;
    out[written++] = static_cast<unsigned char>(w << 2 | x >> 4);
    if (written == room)
      return Base64OutputFull;
    if (y == kPad)
      break;
    out[written++] = static_cast<unsigned char>((x << 4 | y >> 2) & 0xFF);
    if (written == room)
      return Base64OutputFull;
    if (z == kPad)
      break;
    out[written++] = static_cast<unsigned char>((y << 6 | z) & 0xFF);
  }
  *outLen = written;
  return Base64Done;
}

ZVString zv_base64_decodeToString(const ZVSubString &text) {
  if (text.length == 0)
    return ZVString("", 0);
  unsigned int room = zv_base64_decodedRoom(text.length);
  ZVWritableString buffer = ZVWritableString::createBuffer(room);
  if (buffer.getLength() != room)
    return ZVString();
  unsigned int n = 0;
  unsigned char *out = reinterpret_cast<unsigned char *>(buffer.getBuffer());
  if (zv_base64_decode(text.data, text.length, out, room, &n) != Base64Done)
    return ZVString();
  if (n == 0)
    return ZVString("", 0);
  if (n == room)
    return buffer;
  return ZVString(buffer.getChars(), static_cast<int>(n));
}

ZVString zv_base64_encode(const ZVSubString &bytes) {
  const unsigned int n = bytes.length;
  if (n == 0)
    return ZVString();
  const uint64_t groups = (static_cast<uint64_t>(n) + 2) / 3;
  if (groups * 4 > 0xFFFFFFFFu)
    return ZVString();
  const unsigned int size = static_cast<unsigned int>(groups * 4);
  ZVWritableString text = ZVWritableString::createBuffer(size);
  if (text.getLength() != size)
    return ZVString();

  const unsigned char *in = reinterpret_cast<const unsigned char *>(bytes.data);
  char *out = text.getBuffer();
  unsigned int i = 0;
  for (; i + 3 <= n; i += 3, out += 4) {
    const uint32_t bits = static_cast<uint32_t>(in[i]) << 16 | in[i + 1] << 8 | in[i + 2];
    out[0] = kAlphabet[bits >> 18];
    out[1] = kAlphabet[bits >> 12 & 0x3F];
    out[2] = kAlphabet[bits >> 6 & 0x3F];
    out[3] = kAlphabet[bits & 0x3F];
  }
  if (i < n) {
    // A final group of one or two bytes: two or three characters, then pads.
    const uint32_t bits = static_cast<uint32_t>(in[i]) << 16 | (i + 1 < n ? in[i + 1] << 8 : 0);
    out[0] = kAlphabet[bits >> 18];
    out[1] = kAlphabet[bits >> 12 & 0x3F];
    out[2] = i + 1 < n ? kAlphabet[bits >> 6 & 0x3F] : '=';
    out[3] = '=';
  }
  return text;
}

}  // namespace zorva
