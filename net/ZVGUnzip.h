// A gzip or zlib stream reader over zlib's inflate.
//
// The header is detected by zlib itself (window bits 47: a 15-bit window and
// either wrapper), so the fetcher can inflate ".gz" and ".svgz" files and the
// HTTP connection "gzip", "x-gzip" and zlib-wrapped bodies with one reader.
// Input is the caller's: the reader keeps a pointer to the block last given
// (constructor or setInput) and never copies it, so the block must outlive
// the reads that consume it.  Output goes into a caller's block
// (inflateStep), the reader's own 16384-byte block (readChunk: no
// allocation, so a body of any length inflates in fixed memory) or a
// growing byte buffer (readIntoFlexAnchor).
//
// Members: when one gzip member ends and the input left starts another
// (the magic bytes 1f 8b), the reader resets and goes on, as zcat does; any
// other bytes after a member are trailing garbage and ignored.  "Complete"
// is only answered after the last member.
//
// zlib allocates through the library allocator.  A reader whose set-up
// failed answers Error from every operation without touching zlib.
#ifndef ZV_NET_ZVGUNZIP_H
#define ZV_NET_ZVGUNZIP_H

#include "core/ZVFlexAnchor.h"
#include "core/ZVMemory.h"

#include <zlib.h>

namespace zorva {

class ZVGUnzip {
public:
  ZV_MEMORY_OPERATORS

  enum Status {
    DataProduced = 0,  // bytes were written
    NeedInput = 1,     // the input ran out before the stream ended
    Complete = 2,      // the last member has ended; nothing more to come
    Error = 3,         // set-up failed, a buffer could not grow, or inflate failed (logged)
  };

  static const unsigned int kChunkSize = 16384;  // readChunk's block [bytes]

  ZVGUnzip();
  ZVGUnzip(const char *data, unsigned int length);
  ~ZVGUnzip();
  ZVGUnzip(const ZVGUnzip &) = delete;
  ZVGUnzip &operator=(const ZVGUnzip &) = delete;

  bool isOk() const { return m_ok; }

  // The next block of compressed input; bytes of the previous block not yet
  // consumed are dropped.
  void setInput(const char *data, unsigned int length);

  // One inflate call into out[0, capacity).  `produced` is the number of
  // bytes written (0 unless DataProduced).
  Status inflateStep(char *out, unsigned int capacity, unsigned int &produced);

  // One inflate step into the reader's own block; with DataProduced, `out`
  // points at it and stays valid until the next call.
  Status readChunk(const char *&out, unsigned int &produced);

  // Inflates everything the input holds into out from offset 0, growing it
  // when full by `increment` bytes or by its own size, whichever is larger
  // (bytes already there are overwritten).
  // Complete shrinks out to the bytes written; NeedInput means the stream
  // was cut short; Error leaves out allocated and partly written.
  Status readIntoFlexAnchor(ZVFlexAnchor<char, ZVMallocFlexImplementor> &out,
                            unsigned int increment);

private:
  // After the end of a member: true (and the stream reset) when the input
  // left starts another gzip member, whose magic may straddle two blocks.
  bool startNextMember();

  bool m_ok;
  z_stream m_stream;
  unsigned int m_ended;  // 1 once inflate reported the end of a member, 2 after garbage
  bool m_heldMagic;      // after a member: the last block ended with 0x1f
  bool m_outputWasFull;  // the last inflate filled its block (zlib may hold more)
  char m_buffer[kChunkSize];
};

}  // namespace zorva

#endif  // ZV_NET_ZVGUNZIP_H
