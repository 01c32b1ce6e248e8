// A rectangular pixel buffer and the pixel primitives that draw into it.
//
// Storage: 16, 24 or 32 bits per pixel, width and height up to 65535.  The
// platform class that derives from ZVPixMap allocates the pixels and frees
// them; the pixmap only describes them (buffer, pixels, row length, stride).
// Everything the engine draws lands in 32-bit pixmaps of premultiplied
// 0xAARRGGBB words (bytes B, G, R, A in memory); 16-bit (5-6-5) and 24-bit
// (B, G, R) pixmaps are sources only.  Every drawing primitive on one of
// them draws nothing and answers false.
//
// Coordinates: buffer coordinates are pixels from the top left of the
// buffer.  Drawing coordinates add the drawing origin.  No operation writes
// outside the clip rectangle (buffer coordinates, right and bottom
// exclusive), which never reaches outside the buffer.  getPixel and setPixel
// take buffer coordinates and check them.
//
// Locking protocol: every pixel operation locks the pixmap for the kind of
// access it needs (LockState), works on the pixels the lock answered, and
// clears the locked flag before it returns, whatever happened.  A lock for
// the state already recorded costs no platform call.  The lock is an access
// mode for the platform, not a thread lock: pixmaps belong to the main
// thread.  A pixmap without a buffer accepts every call and changes nothing.
//
// Memory accounting: each pixmap counts bits per pixel / 8 x width x height
// bytes against the platform's tracker of its memory type, from
// construction to destruction.
//
// Pixel arithmetic is ZVColour's: scaling a byte x by a factor a is
// (t + (t >> 8) + 128) >> 8 with t = x * a; source-over of premultiplied s
// onto d is, per byte, s + scale(d, 255 - alpha of s), kept to 8 bits.
//
// Members that plot one pixmap into another (scaled, transformed, masked)
// and the filters' helpers are declared in this class too, with their
// implementations in their own source files.
#ifndef ZV_GRAPHICS_ZVPIXMAP_H
#define ZV_GRAPHICS_ZVPIXMAP_H

#include <cstddef>
#include <cstdint>

#include "core/ZVMemory.h"
#include "core/ZVRect.h"
#include "core/ZVUnit32.h"
#include "graphics/ZVGPixMapBase.h"
#include "graphics/ZVGClipRegion.h"

namespace zorva {

class ZVPoint;
class ZVTransform;

// Mirroring of scaled and transformed plotting.
enum PlotFlip {
  PLOT_FLIP_NONE = 0,
  PLOT_FLIP_HORIZONTAL = 1,
  PLOT_FLIP_VERTICAL = 2,
  PLOT_FLIP_BOTH = 3,
};

class ZVPixMap : public ZVGPixMapBase {
public:
  // The kind of access a lock prepares the storage for.
  enum LockState {
    LOCK_NONE = 0,        // never locked yet
    LOCK_READ = 3,        // sources, getPixel, setPixel
    LOCK_DRAW = 5,        // lines, loading, cross-fade and trapezium targets
    LOCK_READ_WRITE = 7,  // fills, blended lines and pixels, copies, plotting targets, painters
  };
  // What lockImpl answers; anything but LOCK_SUCCESS is a refusal.
  enum LockResult {
    LOCK_REFUSED = 0,
    LOCK_SUCCESS = 2,
  };
  // Sampling of scaled and transformed plotting: 0 nearest, otherwise bilinear.
  enum PlotQuality {
    QUALITY_NEAREST = 0,
    QUALITY_BILINEAR = 1,
  };
  // Memory type, as the platform's trackers count it.
  enum MemoryType {
    MEMORY_SYSTEM = 0,
    MEMORY_VIDEO = 1,
  };
  enum Flags {
    FLAG_OPAQUE = 1,  // set by image decoders for pictures without transparency
    FLAG_LOCKED = 2,  // between a successful lock and unlock
  };

  // Largest pixel storage a pixmap may describe [bytes]: bits per pixel / 8
  // x width x height, computed in 64 bits so that it cannot wrap.  Platforms
  // refuse to create larger ones.
  static const uint64_t kMaxStorageBytes = 1ull << 30;

  // Describes no storage yet; counts the byte size against the system
  // memory tracker.  The platform class then calls setStorage.
  ZVPixMap(uint16_t width, uint16_t height, uint8_t bitsPerPixel);
  ~ZVPixMap() override;
  ZVPixMap(const ZVPixMap &) = delete;
  ZVPixMap &operator=(const ZVPixMap &) = delete;

  // --- ZVGPixMapBase --------------------------------------------------------
  uint32_t getWidth() const override { return m_width; }
  uint32_t getHeight() const override { return m_height; }
  uint32_t getPixel(int x, int y) override;
  bool setPixel(int x, int y, uint32_t colour) override;
  bool loadBigEndianARGB(const uint8_t *words) override;
  bool clear(uint32_t colour) override;
  bool isPremultiplied() const override { return true; }

  // --- description ----------------------------------------------------------
  uint32_t getBitsPerPixel() const { return m_bitsPerPixel; }
  uint32_t getRowLength() const { return m_rowLength; }  // [bytes] of pixel data per row
  int32_t getStride() const { return m_stride; }         // [bytes] row to row
  // Pixels as described; use lock() for access.
  const uint8_t *getBuffer() const { return m_buffer; }
  uint8_t getFlags() const { return m_flags; }
  bool isLocked() const { return (m_flags & FLAG_LOCKED) != 0; }
  void setOpaque(bool opaque) {
    m_flags = opaque ? (m_flags | FLAG_OPAQUE) : (m_flags & ~FLAG_OPAQUE);
  }
  LockState getLockState() const { return m_lockState; }
  uint32_t getImageType() const { return m_imageType; }
  void setImageType(uint32_t type) { m_imageType = type; }
  MemoryType getMemoryType() const { return m_memoryType; }
  // Moves the byte count from the tracker of the current type to that of type.
  void setMemoryType(MemoryType type);
  uint64_t getByteCount() const { return m_byteCount; }

  // --- locking --------------------------------------------------------------
  // Locks for state; out (may be null) receives the pixels or null.  Asks
  // lockImpl only when state differs from the recorded one.
  LockResult lock(LockState state, uint8_t **out);
  // Clears the locked flag; the lock state stays.
  void unlock() { m_flags &= ~FLAG_LOCKED; }

  // --- clipping and origin --------------------------------------------------
  // The clip becomes rect moved by the drawing origin, kept inside the buffer.
  void setClipRect(const ZVRect<int> &rect);
  const ZVRect<int> &getClipRect() const { return m_clip; }
  int32_t getDrawingOriginX() const { return m_originX; }
  int32_t getDrawingOriginY() const { return m_originY; }
  void setDrawingOrigin(int32_t x, int32_t y) {
    m_originX = x;
    m_originY = y;
  }
  // Coverage mask in buffer coordinates applied by the span painters and the
  // unscaled plotting; not owned (the drawing context installs and frees it).
  const ZVGClipRegion *getClipMask() const { return m_clipMask; }
  void setClipMask(const ZVGClipRegion *mask) { m_clipMask = mask; }

  // --- primitives (colours premultiplied 0xAARRGGBB; drawing coordinates) ---
  // Each answers false when the pixmap is not 32-bit or refuses the lock.
  // rect moved by the origin and clipped, then fillRectImpl.  op: ZVGCompOp;
  // 3 (source-over) blends a translucent colour, every other op stores it.
  bool fillRect(const ZVRect<int> &rect, uint32_t colour, uint32_t op);
  // Stores colour over [x1, x2) of row y / [y1, y2) of column x.
  bool drawHLine(int x1, int y, int x2, uint32_t colour);
  bool drawVLine(int x, int y1, int y2, uint32_t colour);
  // Outline of rect; the corners belong to the vertical lines.
  bool drawRect(const ZVRect<int> &rect, uint32_t colour);
  // The same, by source-over.
  bool blendHLine(int x1, int y, int x2, uint32_t colour);
  bool blendVLine(int x, int y1, int y2, uint32_t colour);
  bool blendRect(const ZVRect<int> &rect, uint32_t colour);
  // One pixel by source-over.
  bool plotPixel(int x, int y, uint32_t colour);
  // width x height pixels of bytes R, G, B, A, stored unchanged.
  virtual bool loadRGBA(const uint8_t *bytes);
  // Copies source (buffer coordinates) to (x, y) (drawing coordinates),
  // inside the clip; overlapping areas are copied correctly.
  bool copyArea(const ZVRect<int> &source, int x, int y);
  // Cross-fade of a and b (both at least this size) by factor into this one.
  bool blend(const ZVPixMap *a, const ZVPixMap *b, uint8_t factor);
  // Clears to 0 the right-angled triangle with its right angle at (x, y) and
  // legs |w| and |h| toward the signs of w and h.
  bool fillRATriangle(int x, int y, int w, int h);

  // --- pixel operations shared with the plotting code -----------------------
  // Source-over of the quadruple {R, G, B, A} onto *dest; s is stored
  // unchanged when the destination alpha is 0 or the source alpha 255.
  static void blendPixel(const uint8_t *rgba, uint32_t *dest);
  // The quadruple {R, G, B, A} with all four bytes scaled by factor.
  static void scalePixel(uint8_t *rgba, uint8_t factor);
  // rgb565 holds the three fields {r5, g6, b5}.
  static void convert565(const uint8_t *rgb565, uint32_t *out);
  static void plot565(const uint8_t *rgb565, uint32_t *dest);

  // --- plotting one pixmap into another -------------------------------------
  // (ZVPixMapPlot.cpp and ZVPixMapTransformPlot.cpp.)  The target is this
  // 32-bit pixmap; sources may have 16, 24 or 32 bits per pixel and are left
  // unchanged.  No sample is ever read outside the source.
  // Unscaled plot of sourceRect (the source's drawing coordinates, cut to the
  // source) with its top left at (x, y), through the clip mask if any.
  void plotRect(const ZVPixMap *source, const ZVRect<int> &sourceRect, int x, int y, uint8_t alpha);
  void plotRectVirtual(const ZVPixMap *source, const ZVRect<int> &sourceRect, int x, int y,
                       uint8_t alpha) override;
  // The whole source buffer at (x, y), whatever the source's origin.
  void plot(const ZVPixMap *source, int x, int y, uint8_t alpha);
  // The whole source scaled into (x, y, w, h); a negative w or h mirrors.
  void plot(const ZVPixMap *source, int x, int y, int w, int h, PlotQuality quality, uint8_t alpha);
  // The whole source mapped by transform (source buffer to target drawing
  // coordinates, 24.8), limited to area and the clip rectangle.
  void plot(const ZVPixMap *source, const ZVRect<int> &area, const ZVTransform &transform,
            PlotQuality quality, uint8_t alpha);
  // The whole 32-bit source onto the trapezium whose left side starts at p0
  // with height h0 and whose right side stands at p1.x with height h1
  // (24.8); the right side's column is not drawn.
  void plotVTrapesium(const ZVPixMap *source, const ZVPoint &p0, const ZVPoint &p1,
                      ZVUnit32<8> h0, ZVUnit32<8> h1, uint8_t alpha);
  // Scaled plot of sourceRect (source drawing coordinates) into targetRect,
  // limited by the clip rectangle only.  An empty rectangle plots nothing.
  virtual void plotScaledImpl(const ZVPixMap *source, const ZVRect<int> *sourceRect,
                              const ZVRect<int> *targetRect, PlotQuality quality, uint8_t alpha,
                              PlotFlip flip);
  // Rows of the buffer rectangle r of source to buffer position (x, y); r
  // must lie inside the source and its image inside the clip rectangle, or
  // nothing is drawn.  blitMasked goes through the clip mask.
  virtual void blitImpl(const ZVPixMap *source, const ZVRect<int> &r, int x, int y, uint8_t alpha);
  void blitMasked(const ZVPixMap *source, const ZVRect<int> &r, int x, int y, uint8_t alpha);
  // Ends of one target row's span of a mapped source: target x and source
  // (u, v), all 24.8, left end first.
  struct RowSpan {
    int64_t x[2], u[2], v[2];
  };
  // The span of target row `row` across the quadrilateral of the mapped
  // source corners c0..c3 (from (0, 0), (wm, 0), (wm, hm), (0, hm)):
  // answers the number of edge crossings, 0, 1 or 2.
  static int findRowSpan(int row, const ZVPoint corners[4], int32_t wm, int32_t hm, RowSpan &span);

protected:
  // The platform's preparation of its storage for an access; records state
  // and succeeds by default.
  virtual LockResult lockImpl(LockState state, uint8_t **out);
  // rect in buffer coordinates, inside the clip and not empty.
  virtual bool fillRectImpl(const ZVRect<int> &rect, uint32_t colour, uint32_t op);
  virtual bool copyAreaImpl(const ZVRect<int> &rect, int x, int y);
  // Set by the platform class once it has the pixels: buffer is the block it
  // allocated (null: no storage), pixels the first byte of row 0.
  void setStorage(uint8_t *buffer, uint8_t *pixels, uint32_t rowLength, int32_t stride) {
    m_buffer = buffer;
    m_pixels = pixels;
    m_rowLength = rowLength;
    m_stride = stride;
  }
  // Address of the pixel (x, y) of the locked pixels p, row offsets in
  // pointer width so that large strides cannot wrap.
  uint8_t *pixelAddress(uint8_t *p, int x, int y) const {
    return p + static_cast<ptrdiff_t>(y) * m_stride +
           static_cast<ptrdiff_t>(x) * (m_bitsPerPixel / 8);
  }

  // Locks a 32-bit pixmap with storage for state; null (flag cleared) when
  // it is not drawable or the lock fails.
  uint32_t *lockTarget(LockState state, bool *refused);
  // Runs paint(pixels) over the target locked by lockTarget and unlocks it;
  // true when it ran or the pixmap has no storage, false when the target
  // cannot be drawn.  (Defined beside the primitives that use it.)
  template <class Paint>
  bool paintTarget(LockState state, const Paint &paint);
  // Clips [x1, x2) of drawing row y to the clip rectangle, into buffer
  // coordinates; false when nothing is left.
  bool clipHSpan(int &x1, int y, int &x2, int &by) const;
  bool clipVSpan(int x, int &y1, int &y2, int &bx) const;
  template <class Word> bool loadWords(const uint8_t *bytes, Word word);

  uint8_t *m_buffer = nullptr;  // storage block of the platform class, or null
  uint8_t *m_pixels = nullptr;  // first byte of row 0
  uint32_t m_rowLength = 0;     // [bytes] of pixel data in one row
  int32_t m_stride = 0;         // [bytes] from one row to the next
  ZVRect<int> m_clip;           // buffer coordinates, right and bottom exclusive
  int32_t m_originX = 0;        // drawing origin [px]
  int32_t m_originY = 0;
  uint16_t m_width;
  uint16_t m_height;
  uint8_t m_bitsPerPixel;
  uint8_t m_flags = 0;
  LockState m_lockState = LOCK_NONE;
  const ZVGClipRegion *m_clipMask = nullptr;
  MemoryType m_memoryType = MEMORY_SYSTEM;
  uint32_t m_imageType = 0;
  uint64_t m_byteCount;  // counted against the tracker of m_memoryType
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVPIXMAP_H
