// The pixel operations of ZVPixelLanes.h, built from the primitives of one
// register width (V, kPixels, load, mul16...).  Included by ZVPixelLanes.h
// only, once inside each width's namespace, so it has no include guard.
// Every operation is the scalar formula its comment names, to the byte.

// m(x, y) in each 16-bit lane, x and y bytes.
inline V mulLanes(V x, V y) {
  const V t = mul16(x, y);
  return shr16by8(add16(add16(t, shr16by8(t)), set16(128)));
}

// Per-pixel factors spread over the 16-bit lanes of their pixels' channels:
// lo for the pixels widenLo takes, hi for those of widenHi.
struct Factors {
  V lo, hi;

  // Each pixel's own alpha.
  static Factors alphaOf(V p) {
    Factors f;
    f.lo = spreadAlpha(widenLo(p));
    f.hi = spreadAlpha(widenHi(p));
    return f;
  }
  // 255 minus each pixel's alpha.
  static Factors inverseAlphaOf(V p) {
    Factors f = alphaOf(p);
    f.lo = bitXor(f.lo, set16(255));
    f.hi = bitXor(f.hi, set16(255));
    return f;
  }
  // One factor for every pixel.
  static Factors all(uint32_t a) {
    Factors f;
    f.lo = f.hi = set16(a);
    return f;
  }
};

// Every channel of each pixel of p scaled by its pixel's factor.
inline V scale(V p, const Factors &f) {
  return narrow(mulLanes(widenLo(p), f.lo), mulLanes(widenHi(p), f.hi));
}

// All ones in the pixels whose alpha is v.
inline V alphaIs(V p, uint32_t v) { return eq32(alphas32(p), set32(v)); }

inline V select(V mask, V yes, V no) { return bitOr(bitAnd(mask, yes), andNot(mask, no)); }

// ZVColour's source-over of s onto d with no special cases:
// s + m(d, 255 - sa), kept to 8 bits per channel.
inline V over(V s, V d) { return add8(s, scale(d, Factors::inverseAlphaOf(s))); }

// The composite filter's Porter-Duff operators (ZVGFilterComposite).
inline V srcOver(V s, V d) { return select(bitOr(alphaIs(s, 255), alphaIs(d, 0)), s, over(s, d)); }

inline V srcIn(V s, V d) { return scale(s, Factors::alphaOf(d)); }

inline V srcOut(V s, V d) { return scale(s, Factors::inverseAlphaOf(d)); }

inline V srcAtop(V s, V d) {
  return andNot(alphaIs(d, 0), add8(scale(d, Factors::inverseAlphaOf(s)), scale(s, Factors::alphaOf(d))));
}

inline V xorPixel(V s, V d) {
  const V sum = add8(scale(d, Factors::inverseAlphaOf(s)), scale(s, Factors::inverseAlphaOf(d)));
  const V same = eq32(alphas32(s), alphas32(d));
  return andNot(bitAnd(same, bitOr(alphaIs(s, 255), alphaIs(s, 0))), sum);
}

// dst[i] = Op(a[i], b[i]) over whole groups of kPixels; the count of pixels
// done, the rest left to the caller.  Each group is loaded before it is
// stored, so dst may be a or b itself.
template <V (*Op)(V, V)>
int rows(const uint32_t *a, const uint32_t *b, uint32_t *dst, int count) {
  int i = 0;
  for (; i + kPixels <= count; i += kPixels) store(dst + i, Op(load(a + i), load(b + i)));
  return i;
}
