// Per-pixel compositing operators and the composite filter's region loop.
//
// Where all four channels share one factor they are scaled together by
// ZVColour; sums that the formulas keep to 8 bits per channel are added in
// two masked halves so that no channel carries into the next.
//
// Where SSE2 is present the Porter-Duff operators run four pixels at a time,
// or eight where the processor has AVX2 (ZVPixelLanes.h, exact to the
// byte); the scalar forms remain the reference and finish each row.
#include "graphics/ZVGFilterComposite.h"

#include "core/ZVColour.h"
#include "graphics/ZVPixMap.h"
#include "graphics/internal/ZVPixelLanes.h"

namespace zorva {

namespace {

const uint32_t kLowMask = 0x00FF00FFu;   // blue and red
const uint32_t kHighMask = 0xFF00FF00u;  // green and alpha

inline uint32_t alphaOf(uint32_t p) { return p >> 24; }

// All four channels of p scaled by a (ZVColour's byte scaling).
inline uint32_t scale(uint32_t p, uint32_t a) {
  return (ZVColour(p) * static_cast<unsigned char>(a)).value;
}

// Per-channel sum kept to 8 bits.
inline uint32_t addWrap(uint32_t x, uint32_t y) {
  return (((x & kLowMask) + (y & kLowMask)) & kLowMask) |
         (((x & kHighMask) + (y & kHighMask)) & kHighMask);
}

inline uint32_t channel(uint32_t p, int shift) { return (p >> shift) & 255; }

// The per-channel form of multiply and screen: the sum divided by 255, kept
// to 8 bits.
inline uint32_t div255Wrap(uint32_t v) { return ZVColour::divide255(v) & 255; }

// m on signed values with arithmetic shifts, of any size.
inline int64_t mulSigned(int64_t x, int64_t y) { return ZVColour::divide255(x * y); }

inline int64_t clampByte(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Where an operator's formula already gives 0 in its special case (m(x, 0)
// is 0), the case costs no test.
inline uint32_t srcInOf(uint32_t s, uint32_t d) { return scale(s, alphaOf(d)); }

inline uint32_t srcOutOf(uint32_t s, uint32_t d) { return scale(s, 255 - alphaOf(d)); }

// All ones when c holds, else 0: a select without a branch.
inline uint32_t maskOf(bool c) { return 0u - static_cast<uint32_t>(c); }

inline uint32_t srcOverOf(uint32_t s, uint32_t d) {
  const uint32_t sa = alphaOf(s), keep = maskOf(sa == 255 || alphaOf(d) == 0);
  return (s & keep) | (addWrap(s, scale(d, 255 - sa)) & ~keep);
}

inline uint32_t srcAtopOf(uint32_t s, uint32_t d) {
  const uint32_t da = alphaOf(d);
  // The alpha byte follows the colour formula with c = a:
  // m(da, 255 - sa) + m(sa, da).
  return addWrap(scale(d, 255 - alphaOf(s)), scale(s, da)) & maskOf(da != 0);
}

inline uint32_t xorPixelOf(uint32_t s, uint32_t d) {
  const uint32_t sa = alphaOf(s), da = alphaOf(d);
  return addWrap(scale(d, 255 - sa), scale(s, 255 - da)) & ~maskOf(sa == da && (sa == 255 || sa == 0));
}

inline uint32_t multiplyOf(uint32_t s, uint32_t d) {
  uint32_t sa = alphaOf(s), da = alphaOf(d);
  uint32_t out = div255Wrap(da * 255 + (255 - da) * sa) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t sc = channel(s, shift), dc = channel(d, shift);
    out |= div255Wrap(dc * (255 - sa + sc) + sc * (255 - da)) << shift;
  }
  return out;
}

inline uint32_t screenOf(uint32_t s, uint32_t d) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t sc = channel(s, shift), dc = channel(d, shift);
    out |= div255Wrap(dc * 255 + (255 - dc) * sc) << shift;
  }
  return out;
}

// The two candidates of darken and lighten: m(sc, 255 - da) + dc and
// m(dc, 255 - sa) + sc, per channel (alpha included).
template <bool Darken>
uint32_t darkenOrLighten(uint32_t s, uint32_t d) {
  uint32_t sa = alphaOf(s), da = alphaOf(d), out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t sc = channel(s, shift), dc = channel(d, shift);
    uint32_t overD = ZVColour::scaleByte(sc, 255 - da) + dc;
    uint32_t overS = ZVColour::scaleByte(dc, 255 - sa) + sc;
    uint32_t v = (overD < overS) == Darken ? overD : overS;
    out |= (v & 255) << shift;
  }
  return out;
}

inline uint32_t copyOf(uint32_t s, uint32_t) { return s; }

inline uint32_t arithmeticOf(uint32_t s, uint32_t d, const ZVGFilterComposite::ArithmeticFactors &k) {
  if (alphaOf(s) == 0 && alphaOf(d) == 0 && k.k4 == 0) return 0;
  int64_t v[4];
  for (int i = 0; i < 4; ++i) {
    int64_t sc = channel(s, 8 * i), dc = channel(d, 8 * i);
    v[i] = clampByte(mulSigned(mulSigned(sc, dc), k.k1) + mulSigned(sc, k.k2) +
                     mulSigned(dc, k.k3) + k.k4);
  }
  // A colour above its alpha is no premultiplied pixel: hold it to alpha.
  uint32_t out = static_cast<uint32_t>(v[3]) << 24;
  for (int i = 0; i < 3; ++i)
    out |= static_cast<uint32_t>(v[i] > v[3] ? v[3] : v[i]) << (8 * i);
  return out;
}

// The region loop of one operator.  a and b are read before dst is written,
// so the destination may be either input.
template <uint32_t (*Op)(uint32_t, uint32_t)>
void rowOf(const uint32_t *a, const uint32_t *b, uint32_t *dst, int count,
           const ZVGFilterComposite::ArithmeticFactors &) {
  for (int i = 0; i < count; ++i) dst[i] = Op(a[i], b[i]);
}

#if defined(ZV_PIXEL_LANES)
// The region loop of an operator with a lane form: whole groups in the
// lanes of width W, the rest by the scalar form.
template <uint32_t (*Op)(uint32_t, uint32_t), int (*Wide)(const uint32_t *, const uint32_t *, uint32_t *, int)>
void rowWith(const uint32_t *a, const uint32_t *b, uint32_t *dst, int count,
             const ZVGFilterComposite::ArithmeticFactors &) {
  for (int i = Wide(a, b, dst, count); i < count; ++i) dst[i] = Op(a[i], b[i]);
}

#if defined(ZV_PIXEL_LANES_AVX2)
#define ZV_COMPOSITE_ROW(scalar, lane)                                                          \
  (lanes::haveAvx2() ? rowWith<scalar, lanes::avx2::rows<lanes::avx2::lane>>                    \
                     : rowWith<scalar, lanes::sse2::rows<lanes::sse2::lane>>)
#else
#define ZV_COMPOSITE_ROW(scalar, lane) rowWith<scalar, lanes::sse2::rows<lanes::sse2::lane>>
#endif
#else
#define ZV_COMPOSITE_ROW(scalar, lane) rowOf<scalar>
#endif

void rowArithmetic(const uint32_t *a, const uint32_t *b, uint32_t *dst, int count,
                   const ZVGFilterComposite::ArithmeticFactors &k) {
  for (int i = 0; i < count; ++i) dst[i] = arithmeticOf(a[i], b[i], k);
}

}  // namespace

// The public per-pixel operators; the row loops instantiate the inline
// forms above directly (an exported function would be called through the
// library's symbol table in every pixel).
uint32_t ZVGFilterComposite::srcOver(uint32_t s, uint32_t d) { return srcOverOf(s, d); }
uint32_t ZVGFilterComposite::srcIn(uint32_t s, uint32_t d) { return srcInOf(s, d); }
uint32_t ZVGFilterComposite::srcOut(uint32_t s, uint32_t d) { return srcOutOf(s, d); }
uint32_t ZVGFilterComposite::srcAtop(uint32_t s, uint32_t d) { return srcAtopOf(s, d); }
uint32_t ZVGFilterComposite::xorPixel(uint32_t s, uint32_t d) { return xorPixelOf(s, d); }
uint32_t ZVGFilterComposite::multiply(uint32_t s, uint32_t d) { return multiplyOf(s, d); }
uint32_t ZVGFilterComposite::screen(uint32_t s, uint32_t d) { return screenOf(s, d); }
uint32_t ZVGFilterComposite::darken(uint32_t s, uint32_t d) { return darkenOrLighten<true>(s, d); }
uint32_t ZVGFilterComposite::lighten(uint32_t s, uint32_t d) { return darkenOrLighten<false>(s, d); }
uint32_t ZVGFilterComposite::copy(uint32_t s, uint32_t d) { return copyOf(s, d); }
uint32_t ZVGFilterComposite::arithmetic(uint32_t s, uint32_t d, const ArithmeticFactors &k) {
  return arithmeticOf(s, d, k);
}

ZVGFilterComposite::ArithmeticFactors
ZVGFilterComposite::arithmeticFactors(const ZVArray<ZVUnit32<16>, 1> &k) {
  ArithmeticFactors f = {0, 0, 0, 0};
  int64_t *out[4] = {&f.k1, &f.k2, &f.k3, &f.k4};
  for (unsigned int i = 0; i < 4 && i < k.getCount(); ++i)
    *out[i] = static_cast<int64_t>(k[i].raw) * 255 / 65536;
  return f;
}

ZVGFilterComposite::RowOperator ZVGFilterComposite::rowOperator(int op, bool *swapInputs) {
  *swapInputs = op == 4 || op == 6 || op == 8 || op == 10;
  switch (op) {
    case 3: case 4: return ZV_COMPOSITE_ROW(srcOverOf, srcOver);
    case 5: case 6: return ZV_COMPOSITE_ROW(srcInOf, srcIn);
    case 7: case 8: return ZV_COMPOSITE_ROW(srcOutOf, srcOut);
    case 9: case 10: return ZV_COMPOSITE_ROW(srcAtopOf, srcAtop);
    case 11: return ZV_COMPOSITE_ROW(xorPixelOf, xorPixel);
    case 13: return rowOf<multiplyOf>;
    case 14: return rowOf<screenOf>;
    case 16: return rowOf<darkenOrLighten<true>>;
    case 17: return rowOf<darkenOrLighten<false>>;
    case 25: return rowArithmetic;
    case 26: return rowOf<copyOf>;
    default: return nullptr;
  }
}

ZVGFilterComposite::ZVGFilterComposite() : ZVGFilter(ZVGFilter::Composite), m_operator(nullptr) {}

ZVGFilterComposite::~ZVGFilterComposite() {}

bool ZVGFilterComposite::apply(ZVArray<ZVPixMap *, 1> inputs, ZVPixMap *destination,
                               ZVGCompOp op, const ZVArray<ZVUnit32<16>, 1> &k) {
  if (inputs.getCount() < 2 || !destination) return false;
  ZVPixMap *a = inputs[0], *b = inputs[1];
  if (!isCompatible(a, destination) || !isCompatible(b, destination)) return false;
  bool swap = false;
  RowOperator row = rowOperator(static_cast<int>(op), &swap);
  if (!row) return false;
  if (swap) {
    ZVPixMap *t = a;
    a = b;
    b = t;
  }
  ArithmeticFactors factors = {0, 0, 0, 0};
  if (static_cast<int>(op) == 25) {
    if (k.getCount() < 4) return false;
    factors = arithmeticFactors(k);
  }
  m_operator = row;

  ZVRect<int> area = clippedRegion(destination);
  ZVPixMapLock dst(destination, ZVPixMap::LOCK_READ_WRITE);
  ZVPixMapLock pa(a, ZVPixMap::LOCK_READ_WRITE);
  ZVPixMapLock pb(b, ZVPixMap::LOCK_READ_WRITE);
  if (!dst.ok() || !pa.ok() || !pb.ok()) return false;
  int count = area.right - area.left;
  for (int y = area.top; y < area.bottom; ++y)
    row(pa.row(y) + area.left, pb.row(y) + area.left, dst.row(y) + area.left, count, factors);
  return true;
}

}  // namespace zorva
