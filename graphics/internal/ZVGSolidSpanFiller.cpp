// The solid-colour span painter's set-up (the target's lock and clip columns
// are ZVGSpanTarget's).  Painting itself is inline in the header, inside the
// sweeps.
#include "graphics/internal/ZVGSolidSpanFiller.h"

namespace zorva {

ZVGSolidSpanFiller::ZVGSolidSpanFiller(ZVPixMap *pixmap, uint32_t colour)
    : ZVGSpanTarget(pixmap), m_colour(colour), m_lanes(ZVColour::toLanes(colour)) {}

}  // namespace zorva
