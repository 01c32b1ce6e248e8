// The fill rule, line join and line cap codes shared by the drawing
// context's state and the path processor.  Plain 32-bit words, so that the
// values the host stores are exactly the ones the processor reads.
#ifndef ZV_GRAPHICS_ZVGSTROKETYPES_H
#define ZV_GRAPHICS_ZVGSTROKETYPES_H

#include <cstdint>

namespace zorva {

// 0 non-zero, 1 even-odd.
typedef uint32_t ZVGFillRule;
enum { ZVGFillNonZero = 0, ZVGFillEvenOdd = 1 };

// 0 mitre, 1 round, 2 bevel.
typedef uint32_t ZVGLineJoin;
enum { ZVGJoinMitre = 0, ZVGJoinRound = 1, ZVGJoinBevel = 2 };

// 0 butt, 1 round, 2 square.
typedef uint32_t ZVGLineCap;
enum { ZVGCapButt = 0, ZVGCapRound = 1, ZVGCapSquare = 2 };

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGSTROKETYPES_H
