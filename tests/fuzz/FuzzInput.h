// The fuzz targets' reader of their input: bytes, big-endian words and
// coordinates that are small mostly and at the int limits now and then.
// Past the end every read answers 0, so any input is a whole program.
#ifndef ZV_TESTS_FUZZ_FUZZINPUT_H
#define ZV_TESTS_FUZZ_FUZZINPUT_H

#include <cstddef>
#include <cstdint>

namespace zv_fuzz {

struct Input {
  const uint8_t *p;
  size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  uint32_t word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v;
  }
  // Small values mostly, the int limits now and then.
  int value() {
    const uint8_t kind = byte();
    switch (kind & 3) {
    case 0: return INT32_MIN + byte();
    case 1: return INT32_MAX - byte();
    default: return static_cast<int8_t>(byte()) * 4 + (kind >> 2);
    }
  }
};

}  // namespace zv_fuzz

#endif  // ZV_TESTS_FUZZ_FUZZINPUT_H
