// Making the primitives by type.
#include "graphics/ZVGFilterFactory.h"

#include "graphics/ZVGFilterColourMatrix.h"
#include "graphics/ZVGFilterComponentTransfer.h"
#include "graphics/ZVGFilterComposite.h"
#include "graphics/ZVGFilterConvolveMatrix.h"
#include "graphics/ZVGFilterDisplacementMap.h"
#include "graphics/ZVGFilterFlood.h"
#include "graphics/ZVGFilterLighting.h"
#include "graphics/ZVGFilterMerge.h"
#include "graphics/ZVGFilterMorphology.h"
#include "graphics/ZVGFilterPlot.h"

namespace zorva {

ZVGFilterFactory::~ZVGFilterFactory() {}

ZVGFilter *ZVGFilterFactory::create(int type) {
  switch (type) {
    case ZVGFilter::Plot: return new ZVGFilterPlot;
    case ZVGFilter::ConvolveMatrix: {
      ZVGFilterConvolveMatrix *f = new ZVGFilterConvolveMatrix;
      if (f && !f->getKernel().resize(1, 1, 0.0f)) {
        delete f;
        return nullptr;
      }
      return f;
    }
    case ZVGFilter::Flood: return new ZVGFilterFlood;
    case ZVGFilter::Merge: return new ZVGFilterMerge;
    case ZVGFilter::Morphology: return new ZVGFilterMorphology;
    case ZVGFilter::Composite: return new ZVGFilterComposite;
    case ZVGFilter::ComponentTransfer: return new ZVGFilterComponentTransfer;
    case ZVGFilter::ColourMatrix: return new ZVGFilterColourMatrix;
    case ZVGFilter::DisplacementMap: return new ZVGFilterDisplacementMap;
    case ZVGFilter::DiffuseLighting: return new ZVGFilterDiffuseLighting;
    case ZVGFilter::SpecularLighting: return new ZVGFilterSpecularLighting;
    default: return nullptr;
  }
}

void ZVGFilterFactory::destroy(ZVGFilter *filter) { delete filter; }

}  // namespace zorva
