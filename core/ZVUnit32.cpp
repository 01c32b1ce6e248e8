// The exported fixed-point constants (raw words; see ZVUnit32.h).
#include "core/ZVUnit32.h"

namespace zorva {

const ZVUnit32<16> ZVUnit1616_PI(0x3243F);
const ZVUnit32<16> ZVUnit1616_CM(0x1C58B1);
const ZVUnit32<16> ZVUnit1616_MM(0x11B76ED);
const ZVUnit32<16> ZVUnit1616_HALF(0x8000);
const ZVUnit32<16> ZVUnit1616_SIXTEENTH(0x1000);
const ZVUnit32<8> ZVUnit2408_BEZIER_K(141);
const ZVUnit32<8> ZVUnit2408_MIN_NEGATIVE(INT32_MIN);
const ZVUnit32<8> ZVUnit2408_MAX_POSITIVE(INT32_MAX);
const ZVUnit32<8> ZVUnit2408_HALF(128);

}  // namespace zorva
