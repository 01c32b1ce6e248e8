// Format recognition and the motion-JPEG splitter under fuzzed chunking.
//
// Input: one byte of settings, then the body.  The body goes to a fetched
// image in pieces whose sizes come from the settings (the image sniffs,
// feeds a decoder, decodes, tells its receiver exactly once), and to two
// splitters, one fed whole and one in pieces: both must cut the same frames.
#include "core/ZVConfigDB.h"
#include "net/ZVUrl.h"
#include "tests/support/ZVTestPlatform.h"
#include "tests/text_image/ImageHeapTestSupport.h"
#include "text_image/images/ZVGImage.h"
#include "text_image/images/ZVGMotionJpegSplitter.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace zorva;

namespace {

struct Frames : ZVGMotionJpegSplitter::Listener {
  void frameReady(const char *bytes, uint32_t length) override { frames.emplace_back(bytes, length); }
  std::vector<std::string> frames;
};

// Piece sizes 1.. from the settings byte, cycling through a small table.
uint32_t pieceSize(uint8_t settings, size_t index) {
  static const uint32_t sizes[] = {1, 2, 3, 5, 12, 13, 14, 100, 4096};
  return sizes[(settings + index * (settings | 1)) % 9];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 1 << 18) return 0;
  static ZVTestPlatform *platform = new ZVTestPlatform;
  platform->clearOutput();  // the decoders log their errors
  ZVGImageSource::setFactory(zv_test::ScriptedSource::factory);
  const uint8_t settings = data[0];
  const char *body = reinterpret_cast<const char *>(data + 1);
  const size_t length = size - 1;

  zv_test::ImageReceiver receiver;
  receiver.image = ZVGImage::create(receiver, ZVUrl("http://127.0.0.1/f", false), false,
                                    settings & 0x40 ? 1u << 16 : 0, false, (settings & 3) * 8);
  if (receiver.image != nullptr) {
    zv_test::ScriptedSource *src = zv_test::ScriptedSource::live().back();
    bool ok = true;
    for (size_t at = 0, i = 0; ok && at < length; ++i) {
      const size_t n = std::min<size_t>(pieceSize(settings, i), length - at);
      ok = src->deliver(std::string(body + at, n));
      at += n;
    }
    src->state(ok ? 4 : 5);
    platform->runFor(2);
    if (receiver.states.size() != 1 || (receiver.states[0] != 0 && receiver.states[0] != 2)) abort();
    receiver.image->release(receiver);
  }
  if (ZVGImage::getFirst() != nullptr) abort();

  Frames whole, pieces;
  ZVGMotionJpegSplitter one(whole), many(pieces);
  if (!one.feed(body, static_cast<uint32_t>(length))) return 0;
  for (size_t at = 0, i = 0; at < length; ++i) {
    const size_t n = std::min<size_t>(pieceSize(settings >> 2, i), length - at);
    if (!many.feed(body + at, static_cast<uint32_t>(n))) return 0;
    at += n;
  }
  if (whole.frames != pieces.frames || one.getFrameLength() != many.getFrameLength()) abort();
  for (const std::string &f : whole.frames)
    if (f.size() < 2 || static_cast<uint8_t>(f[0]) != 0xFF || static_cast<uint8_t>(f[1]) != 0xD8) abort();
  return 0;
}
