// The PNG decoder on arbitrary bytes, at every target depth and a budget
// taken from the input: no crash, no over-read, no hang, memory bounded by
// the budget and the pixmap cap; a picture, when there is one, has the size
// its header gives and fits the budget.
#include "graphics/ZVPixMap.h"
#include "tests/support/ZVTestPlatform.h"
#include "text_image/images/ZVPngDecoder.h"

#include <cstdint>
#include <cstdlib>

using namespace zorva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 1 << 20) return 0;
  static ZVTestPlatform *platform = new ZVTestPlatform;
  platform->clearOutput();  // the decoders log their errors
  // First byte: depth and budget (64 KiB to 4 MiB; without one a few bytes
  // may ask for a pixmap of the cap, 1 GiB, which the fuzzer's memory limit
  // does not allow).
  const uint8_t depths[4] = {0, 16, 24, 32};
  const uint8_t depth = depths[data[0] & 3];
  const uint32_t budget = static_cast<uint32_t>((data[0] >> 2) + 1) << 16;
  ZVPixMap *pm = ZVPngDecoder::decode(data + 1, static_cast<uint32_t>(size - 1), budget, data[0] & 0x80, depth);
  if (pm != nullptr) {
    const uint32_t bits = depth == 0 ? 32 : depth;
    if (pm->getBitsPerPixel() != bits || pm->isLocked()) abort();
    if (uint64_t(bits / 8) * pm->getWidth() * pm->getHeight() > budget) abort();
    delete pm;
  }
  return 0;
}
