// The motion-JPEG frame splitter's state machine.
#include "text_image/images/ZVGMotionJpegSplitter.h"

namespace zorva {

namespace {

const uint8_t kSOI = 0xD8, kEOI = 0xD9, kSOS = 0xDA, kTEM = 0x01;

bool isRestart(uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

}  // namespace

bool ZVGMotionJpegSplitter::startFrame(uint32_t blockLength) {
  m_frame.resize(0);
  m_length = 0;
  const uint64_t capacity = static_cast<uint64_t>(blockLength) + 2;
  if (capacity > kMaxFrameBytes) {
    m_state = SEEK;
    return true;  // too long to collect: wait for the next start
  }
  if (!m_frame.resize(static_cast<unsigned>(capacity))) {
    m_state = SEEK;
    return false;
  }
  store(0xFF);
  store(kSOI);
  m_state = MARKER;
  return true;
}

void ZVGMotionJpegSplitter::dropFrame() {
  m_frame.resize(0);
  m_length = 0;
  m_state = SEEK;
}

void ZVGMotionJpegSplitter::emit(uint32_t length) {
  m_listener.frameReady(m_frame.data, length);
  dropFrame();
}

bool ZVGMotionJpegSplitter::feed(const char *bytes, uint32_t length) {
  if (inFrame()) {
    const uint64_t need = static_cast<uint64_t>(m_length) + length;
    if (need > kMaxFrameBytes) {
      dropFrame();
    } else if (!m_frame.resize(static_cast<unsigned>(need))) {
      dropFrame();
      return false;
    }
  }
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    switch (m_state) {
      case SEEK:
        if (b == 0xFF) m_state = SEEK_MARKER;
        break;
      case SEEK_MARKER:
        if (b == kSOI) {
          if (!startFrame(length)) return false;
        } else if (b != 0xFF) {
          m_state = SEEK;
        }
        break;
      case MARKER:
        store(b);
        m_state = b == 0xFF ? MARKER_CODE : ENTROPY;
        break;
      case MARKER_CODE:
      case ENTROPY_MARKER:
        if (b == kSOI) {
          // The next frame begins before this one ended: it ends before the FF.
          emit(m_length - 1);
          if (!startFrame(length)) return false;
          break;
        }
        store(b);
        if (b == kEOI) {
          emit(m_length);
        } else if (b == 0xFF) {
          // fill byte: still after FF
        } else if (m_state == ENTROPY_MARKER && (b == 0x00 || isRestart(b))) {
          m_state = ENTROPY;
        } else if (b == 0x00) {
          m_state = ENTROPY;  // no marker: unstructured bytes
        } else if (isRestart(b) || b == kTEM) {
          m_state = MARKER;
        } else {
          m_marker = b;
          m_state = LENGTH_HIGH;
        }
        break;
      case LENGTH_HIGH:
        store(b);
        m_remaining = static_cast<uint32_t>(b) << 8;
        m_state = LENGTH_LOW;
        break;
      case LENGTH_LOW:
        store(b);
        m_remaining |= b;
        if (m_remaining < 2) {
          m_state = ENTROPY;
        } else {
          m_remaining -= 2;
          m_state = m_remaining > 0 ? SEGMENT : (m_marker == kSOS ? ENTROPY : MARKER);
        }
        break;
      case SEGMENT:
        store(b);
        if (--m_remaining == 0) m_state = m_marker == kSOS ? ENTROPY : MARKER;
        break;
      case ENTROPY:
        store(b);
        if (b == 0xFF) m_state = ENTROPY_MARKER;
        break;
    }
  }
  return true;
}

}  // namespace zorva
