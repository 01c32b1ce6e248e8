#include "net/ZVGUnzip.h"

#include "platform/ZVPlatform.h"

#include <cstdint>
#include <cstring>

namespace zorva {

namespace {

// Window bits: a 15-bit window, plus 32 for automatic zlib or gzip header
// detection.
const int kWindowBits = 15 + 32;

// m_ended after bytes that start no member: nothing more is read.
const unsigned int kEndedForGood = 2;

voidpf zlibAlloc(voidpf, uInt items, uInt size) {
  const uint64_t bytes = static_cast<uint64_t>(items) * size;
  return bytes > 0xFFFFFFFFu ? Z_NULL : zvmalloc(static_cast<unsigned int>(bytes));
}

void zlibFree(voidpf, voidpf p) { zvfree(p); }

}  // namespace

ZVGUnzip::ZVGUnzip() : ZVGUnzip(nullptr, 0) {}

ZVGUnzip::ZVGUnzip(const char *data, unsigned int length) : m_ok(false), m_ended(0), m_heldMagic(false), m_outputWasFull(false) {
  std::memset(&m_stream, 0, sizeof m_stream);
  m_stream.zalloc = zlibAlloc;
  m_stream.zfree = zlibFree;
  m_stream.opaque = Z_NULL;
  setInput(data, length);
  m_ok = inflateInit2(&m_stream, kWindowBits) == Z_OK;
}

ZVGUnzip::~ZVGUnzip() {
  if (m_ok)
    inflateEnd(&m_stream);
}

void ZVGUnzip::setInput(const char *data, unsigned int length) {
  m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
  m_stream.avail_in = data ? length : 0;
}

bool ZVGUnzip::startNextMember() {
  if (m_ended == kEndedForGood)
    return false;
  const unsigned char *in = m_stream.next_in;
  bool magic;
  if (m_heldMagic) {
    // The first magic byte came as the last byte of an earlier block.
    m_heldMagic = false;
    magic = in[0] == 0x8b;
  } else if (in[0] == 0x1f && m_stream.avail_in == 1) {
    // Too early to tell a member from garbage: keep the byte for the next block.
    m_heldMagic = true;
    m_stream.avail_in = 0;
    ++m_stream.next_in;
    return false;
  } else {
    magic = in[0] == 0x1f && in[1] == 0x8b;
  }
  if (!magic || inflateReset(&m_stream) != Z_OK) {
    m_ended = kEndedForGood;  // trailing garbage: the rest is ignored
    return false;
  }
  m_ended = 0;
  if (in[0] == 0x8b) {
    // Hand inflate the held first byte before this block.
    Bytef first = 0x1f;
    Bytef *rest = m_stream.next_in;
    const uInt restLength = m_stream.avail_in;
    m_stream.next_in = &first;
    m_stream.avail_in = 1;
    const int rc = inflate(&m_stream, Z_NO_FLUSH);  // takes the byte, writes nothing
    m_stream.next_in = rest;
    m_stream.avail_in = restLength;
    return rc == Z_OK;
  }
  return true;
}

ZVGUnzip::Status ZVGUnzip::inflateStep(char *out, unsigned int capacity, unsigned int &produced) {
  produced = 0;
  if (!m_ok)
    return Error;
  m_stream.next_out = reinterpret_cast<Bytef *>(out);
  m_stream.avail_out = capacity;
  for (;;) {
    // Without input there is nothing to ask zlib, unless the last call
    // filled its block: then zlib may still hold output (the rest of a copy)
    // for which it needs no more input.
    if (m_stream.avail_in == 0 && (m_ended || !m_outputWasFull))
      return m_ended ? Complete : NeedInput;
    if (m_ended && !startNextMember())
      return Complete;

    const int rc = inflate(&m_stream, Z_NO_FLUSH);
    produced = capacity - m_stream.avail_out;
    m_outputWasFull = m_stream.avail_out == 0;
    switch (rc) {
    case Z_OK:
      return produced ? DataProduced : NeedInput;
    case Z_STREAM_END:
      m_ended = 1;
      if (produced)
        return DataProduced;
      continue;  // an empty tail of a member: the next member, or the end
    case Z_BUF_ERROR:
      if (m_stream.avail_in == 0)
        return NeedInput;  // nothing was held after all
      // fall through
    default:
      produced = 0;
      ZVPlatform::prettyPrint(LOG_ERROR, "gzip inflate err %d\n", rc);
      return Error;
    }
  }
}

ZVGUnzip::Status ZVGUnzip::readChunk(const char *&out, unsigned int &produced) {
  const Status s = inflateStep(m_buffer, kChunkSize, produced);
  if (s == DataProduced)
    out = m_buffer;
  return s;
}

ZVGUnzip::Status ZVGUnzip::readIntoFlexAnchor(ZVFlexAnchor<char, ZVMallocFlexImplementor> &out,
                                              unsigned int increment) {
  if (!m_ok)
    return Error;
  unsigned int written = 0;
  Status s;
  for (;;) {
    if (written == out.size) {
      // At least the increment, and never less than the size already held:
      // growing a large stream by a fixed step would copy it over and over.
      const uint64_t step = increment > out.size ? increment : out.size;
      const uint64_t grown = static_cast<uint64_t>(out.size) + step;
      if (step == 0 || grown > 0xFFFFFFFFu || !out.resize(static_cast<unsigned int>(grown)))
        return Error;
    }
    unsigned int produced;
    s = inflateStep(out.data + written, out.size - written, produced);
    if (s != DataProduced)
      break;
    written += produced;
  }
  if (s != Complete)
    return s;
  if (out.size > written && !out.resize(written))
    return Error;
  return Complete;
}

}  // namespace zorva
