// The platform object of the benchmark programs: 32-bit pixmaps on the
// library heap, a clock that stands still, no views.  platform() makes it
// once, with the shared services started, and keeps it for the program.
#ifndef ZV_BENCH_BENCHPLATFORM_H
#define ZV_BENCH_BENCHPLATFORM_H

#include "core/ZVMemory.h"
#include "graphics/ZVPixMap.h"
#include "platform/ZVPlatform.h"

namespace zv_bench {

class HeapPixMap : public zorva::ZVPixMap {
public:
  static HeapPixMap *create(uint32_t w, uint32_t h) {
    HeapPixMap *p = new HeapPixMap(static_cast<uint16_t>(w), static_cast<uint16_t>(h));
    uint8_t *b = static_cast<uint8_t *>(::zvcalloc(1, static_cast<size_t>(w) * h * 4));
    p->setStorage(b, b, w * 4, static_cast<int32_t>(w * 4));
    return p;
  }
  ~HeapPixMap() override { ::zvfree(m_buffer); }

private:
  HeapPixMap(uint16_t w, uint16_t h) : ZVPixMap(w, h, 32) {}
};

class BenchPlatform : public zorva::ZVPlatform {
public:
  using ZVPlatform::print;
  zorva::ZVPixMap *createPixMap(uint32_t w, uint32_t h, uint32_t) override {
    return HeapPixMap::create(w, h);
  }
  uint32_t getTime() override { return 0; }
  uint64_t getTimeMs() override { return 0; }
  bool initialise() override { return true; }
  zorva::ZVPlatformView *createPlatformView(uint32_t, uint32_t) override { return nullptr; }
  bool runMessageLoop() override { return true; }
};

inline BenchPlatform &platform() {
  static BenchPlatform *p = [] {
    BenchPlatform *q = new BenchPlatform;
    q->initialiseGlobals();
    return q;
  }();
  return *p;
}

}  // namespace zv_bench

#endif  // ZV_BENCH_BENCHPLATFORM_H
