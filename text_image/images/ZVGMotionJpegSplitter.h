// Cuts the body of a motion-JPEG stream (JPEG files one after another, with
// or without multipart boundaries between them) into whole JPEG files.
//
// A frame starts at a start-of-image marker (FF D8) met outside a frame.
// Inside a frame the splitter follows the JPEG marker structure: marker
// segments are skipped by their length (so the start and end markers of an
// EXIF thumbnail inside APP1 do not cut the frame), entropy-coded data runs
// to the next marker that is not a restart marker or a stuffed FF 00.  The
// frame ends after its end-of-image marker (FF D9), or just before an FF D8
// met where a marker is allowed, which begins the next frame.  Bytes that do
// not follow the marker structure are copied as entropy data.
//
// Storage: the frame being collected grows once per block fed, by the
// block's length, and never beyond kMaxFrameBytes (a longer frame is dropped
// and the splitter looks for the next start).  A failed allocation drops the
// frame and answers false.  The listener receives each frame's bytes (valid
// during the call only) and may not delete the splitter inside it.
#ifndef ZV_TEXT_IMAGE_IMAGES_ZVGMOTIONJPEGSPLITTER_H
#define ZV_TEXT_IMAGE_IMAGES_ZVGMOTIONJPEGSPLITTER_H

#include <cstdint>

#include "core/ZVFlexAnchor.h"
#include "core/ZVMemory.h"

namespace zorva {

class ZVGMotionJpegSplitter {
public:
  ZV_MEMORY_OPERATORS

  static const uint32_t kMaxFrameBytes = 16u << 20;

  class Listener {
  public:
    virtual ~Listener() {}
    virtual void frameReady(const char *bytes, uint32_t length) = 0;
  };

  enum State {
    SEEK = 0,         // outside a frame, looking for FF
    SEEK_MARKER,      // outside a frame after FF: D8 starts a frame
    MARKER,           // in a frame where a marker must come: FF expected
    MARKER_CODE,      // after that FF: the marker's code
    LENGTH_HIGH,      // first byte of a marker segment's length
    LENGTH_LOW,       // second byte of it
    SEGMENT,          // copying the segment's remaining bytes
    ENTROPY,          // entropy-coded (or unstructured) bytes
    ENTROPY_MARKER,   // after FF in entropy-coded bytes
  };

  explicit ZVGMotionJpegSplitter(Listener &listener) : m_listener(listener) {}
  ZVGMotionJpegSplitter(const ZVGMotionJpegSplitter &) = delete;
  ZVGMotionJpegSplitter &operator=(const ZVGMotionJpegSplitter &) = delete;

  // Takes the next length bytes of the body; false when memory ran out.
  bool feed(const char *bytes, uint32_t length);

  State getState() const { return m_state; }
  // The bytes of the frame being collected [bytes].
  uint32_t getFrameLength() const { return m_length; }
  const char *getFrameBytes() const { return m_frame.data; }

private:
  bool inFrame() const { return m_state >= MARKER; }
  bool startFrame(uint32_t blockLength);
  void dropFrame();
  void store(uint8_t byte) { m_frame.data[m_length++] = static_cast<char>(byte); }
  // The frame's first `length` bytes go to the listener; the frame is freed.
  void emit(uint32_t length);

  Listener &m_listener;
  ZVFlexAnchor<char, ZVMallocFlexImplementor> m_frame;  // capacity: its size
  uint32_t m_length = 0;     // [bytes] collected
  State m_state = SEEK;
  uint8_t m_marker = 0;      // the code of the segment being read
  uint32_t m_remaining = 0;  // [bytes] of that segment still to copy
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_IMAGES_ZVGMOTIONJPEGSPLITTER_H
