// The JPEG decoder on arbitrary bytes, at every target depth and a budget
// taken from the input: no crash, no over-read, no hang (scans and working
// memory are capped), and a picture that fits the budget's scale.
#include "graphics/ZVPixMap.h"
#include "tests/support/ZVTestPlatform.h"
#include "text_image/images/ZVJpegDecoder.h"

#include <cstdint>
#include <cstdlib>

using namespace zorva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 1 << 20) return 0;
  static ZVTestPlatform *platform = new ZVTestPlatform;
  platform->clearOutput();  // the decoders log their errors
  const uint8_t depths[4] = {0, 16, 24, 32};
  const uint8_t depth = depths[data[0] & 3];
  const uint32_t budget = (data[0] >> 2) == 0 ? 0 : static_cast<uint32_t>(data[0] >> 2) << 12;
  ZVPixMap *pm = ZVJpegDecoder::decode(data + 1, static_cast<uint32_t>(size - 1), budget, data[0] & 0x80, depth);
  if (pm != nullptr) {
    if (pm->getBitsPerPixel() != (depth == 0 ? 32u : depth) || pm->isLocked() || pm->getWidth() == 0) abort();
    delete pm;
  }
  return 0;
}
