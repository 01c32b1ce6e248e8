// The drawing context's engine-side helpers: the number conversions and the
// shadow kernel its drawing roads share, and the current state record for
// the tests that check it field by field.  Not part of the host's interface
// (graphics/ZVGContext.h is).
//
// Units: the stroke width is 24.8 device units; the shadow kernel's
// coefficients are plain weights summing to one; blur as the context's state
// holds it [px], scaled by the magnitude of the transform's horizontal factor.
#ifndef ZV_GRAPHICS_INTERNAL_ZVGCONTEXTINTERNALS_H
#define ZV_GRAPHICS_INTERNAL_ZVGCONTEXTINTERNALS_H

#include "core/ZVUnit32.h"
#include "graphics/ZVGContext.h"

namespace zorva {

struct ZVGContextInternals {
  // Truncated toward zero, saturating at the int range; NaN gives 0.
  static int truncateToInt(double v);

  // The processor's stroke width: (int)(width x 65536) >> 8, saturating.
  static ZVUnit32<8> strokeWidthFixed(float width);

  // Shadow kernel length for a blur and horizontal factor: odd, 1 .. kMaxShadowKernel.
  static const unsigned kMaxShadowKernel = 129;
  // Builds the normalised kernel into coefficients (n entries, or none when
  // coefficients is null); answers n.
  static unsigned shadowKernel(float blur, float horizontalScale, float *coefficients);

  // The context's current state record, never null.
  static const ZVGContextState *state(const ZVGContext &context) { return context.m_state; }
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_INTERNAL_ZVGCONTEXTINTERNALS_H
