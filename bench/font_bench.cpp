// Text drawing: glyph runs through the drawing context and the glyph cache
// beside FreeType's own cache (FTC_Manager with FTC_SBitCache_Lookup), both
// painting the same 10,000-glyph mixed Latin paragraph (words, and letters
// of Latin-1 and Latin Extended-A: about 300 distinct glyphs) at 16 px into a 1024 x 768
// premultiplied 32-bit pixmap at the same pen positions with the same span
// painter (the peer finds the runs of its cached bitmaps as it blits them).
//
//   warm      every glyph already cached (1 MiB budget, the default);
//   budget64k the same with a 64 KiB budget on both sides: eviction churn;
//   cold      2,000 distinct glyphs rendered and drawn once each, beside
//             plain FT_Load_Glyph + FT_Render_Glyph and the same blit.
// The cache's bytes per glyph (its cost model) are reported as a counter.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "core/ZVConfigDB.h"
#include "graphics/ZVGContext.h"
#include "graphics/internal/ZVGSolidSpanFiller.h"
#include "tests/support/ZVTestPlatform.h"
#include "text_image/fonts/FreeTypeFM.h"
#include "text_image/fonts/ZVCachedGlyph.h"
#include "text_image/fonts/ZVGlyphCache.h"
#include "text_image/fonts/internal/FreeTypeFontInstance.h"

using namespace zorva;

namespace {

const int kWidth = 1024, kHeight = 768;
const double kPx = 16.0;
const char kFontFile[] = ZV_BENCH_FONT;

const char *const kWords[] = {"Lorem", "ipsum", "dolor", "sit", "amet,", "consectetur", "adipiscing",
                              "élit,", "sed", "do", "eiusmod", "tempor", "incididunt", "ut", "labore",
                              "et", "dolore", "magna", "aliqua.", "Ut", "enim", "ad", "minim", "veniam,",
                              "quis", "nostrud", "exercitation", "ullamco", "laboris", "nisi", "aliquip",
                              "ex", "ea", "commodo", "consequat.", "Zürich", "façade", "naïve", "Øresund",
                              "Ångström", "jalapeño", "crème", "brûlée", "THE", "QUICK", "FOX", "1984,", "42%"};

// A glyph at its pen position [pixels, rounded as the instance rounds it].
struct Placed {
  uint16_t glyph;
  int x, y;
};

struct Scene {
  ZVTestPlatform platform;
  FreeTypeFM *manager = nullptr;
  FreeTypeFontInstance *font = nullptr;
  ZVPixMap *pixmap = nullptr;
  std::vector<std::vector<uint16_t>> lines;  // glyph runs of one line each
  std::vector<float> lineY;
  std::vector<Placed> placed;  // every glyph where the runs put it

  Scene() {
    platform.initialiseGlobals();
    ZVConfigDB::instance()->set("font.path", "/nonexistent");
    manager = new FreeTypeFM(&platform);
    platform.addFontManager(manager);
    font = makeFont();
    pixmap = platform.createPixMap(kWidth, kHeight, 32);
    layOut();
  }
  ~Scene() {
    if (font) font->release();
    delete pixmap;
    platform.finalise();
  }
  FreeTypeFontInstance *makeFont(double px = kPx) {
    return static_cast<FreeTypeFontInstance *>(
        ZVGContext::createFont(ZVString("DejaVu Sans"), 1, 5, 0, 0, px, ZVTransformF()));
  }

  // Lines of whole words filling the width, wrapping down the page and back
  // to the top, until 10,000 glyphs are laid.
  void layOut() {
    const float lineHeight = 19.0f;
    size_t word = 0, count = 0;
    float y = 16.0f;
    while (count < 10000) {
      std::vector<uint16_t> line;
      float x = 4.0f;
      while (count + line.size() < 10000) {
        std::vector<uint16_t> w;
        float wx = 0;
        std::vector<uint32_t> codes;
        if (word % 3 == 2) {
          // Letters of Latin-1 and Latin Extended-A, in turn: about 250
          // distinct glyphs over the paragraph, more than 64 KiB holds.
          for (int k = 0; k < 6; ++k) codes.push_back(0xC0 + (word * 6 + k) % 0xC0);
        } else {
          const char *p = kWords[word % (sizeof kWords / sizeof kWords[0])];
          for (const unsigned char *c = reinterpret_cast<const unsigned char *>(p); *c;) {
            uint32_t code = *c++;
            if (code >= 0xC0 && *c) code = ((code & 0x1F) << 6) | (*c++ & 0x3F);
            codes.push_back(code);
          }
        }
        for (uint32_t code : codes) {
          const uint16_t g = font->getGlyphIndex(code);
          w.push_back(g);
          wx += font->getGlyphScreenAdvanceX(g);
        }
        w.push_back(font->getGlyphIndex(' '));
        wx += font->getGlyphScreenAdvanceX(w.back());
        if (x + wx > kWidth - 4 && !line.empty()) break;
        line.insert(line.end(), w.begin(), w.end());
        x += wx;
        ++word;
      }
      count += line.size();
      lines.push_back(line);
      lineY.push_back(y);
      y += lineHeight;
      if (y > kHeight - 4) y = 16.0f;
    }
    // The pen of every glyph, as the runs move it.
    for (size_t i = 0; i < lines.size(); ++i) {
      ZVTransform t(ZVTransformF(1, 0, 0, 1, 4.0f, lineY[i]));
      for (uint16_t g : lines[i]) {
        placed.push_back({g, ZVCachedGlyph::roundToPixel(t.e.raw), ZVCachedGlyph::roundToPixel(t.f.raw)});
        const ZVPoint a = font->getGlyphAdvance(g);
        t.translate(a.x, a.y);
      }
    }
  }

  void drawParagraph(ZVGContext &ctx, FreeTypeFontInstance *f) {
    for (size_t i = 0; i < lines.size(); ++i)
      ctx.drawGlyphs(f, ZVTransformF(1, 0, 0, 1, 4.0f, lineY[i]), lines[i].data(), uint32_t(lines[i].size()));
  }
};

Scene &scene() {
  static Scene *s = new Scene;
  return *s;
}

// The peer's blit: runs of equal coverage of an 8-bit bitmap into the same
// solid span painter.
void blitBitmap(ZVGSolidSpanFiller &painter, const unsigned char *buffer, int pitch, int width, int rows,
                int left, int top) {
  for (int r = 0; r < rows; ++r) {
    const int y = top + r;
    if (y < 0 || y >= kHeight) continue;
    const unsigned char *row = buffer + r * pitch;
    bool begun = false;
    for (int x = 0; x < width;) {
      const unsigned char v = row[x];
      int end = x + 1;
      while (end < width && row[end] == v) ++end;
      const int x1 = left + x, x2 = left + end;
      if (v != 0 && x1 >= 0 && x2 <= kWidth) {
        if (!begun) {
          painter.beginRow(y);
          begun = true;
        }
        painter.addSpan(int16_t(x1), int16_t(x2), v);
      }
      x = end;
    }
    if (begun) painter.endRow();
  }
}

// FreeType's cache over the same font file.
struct FreeTypeCache {
  FT_Library library = nullptr;
  FTC_Manager manager = nullptr;
  FTC_SBitCache sbits = nullptr;
  explicit FreeTypeCache(FT_ULong maxBytes) {
    FT_Init_FreeType(&library);
    FTC_Manager_New(library, 1, 1, maxBytes, requester, nullptr, &manager);
    FTC_SBitCache_New(manager, &sbits);
  }
  ~FreeTypeCache() {
    FTC_Manager_Done(manager);
    FT_Done_FreeType(library);
  }
  static FT_Error requester(FTC_FaceID, FT_Library lib, FT_Pointer, FT_Face *face) {
    return FT_New_Face(lib, kFontFile, 0, face);
  }
  void draw(const std::vector<Placed> &placed, ZVPixMap *pm) {
    FTC_ImageTypeRec type;
    type.face_id = reinterpret_cast<FTC_FaceID>(1);
    type.width = type.height = FT_UInt(kPx);
    type.flags = FT_LOAD_NO_HINTING | FT_LOAD_RENDER;
    ZVGSolidSpanFiller painter(pm, 0xFF000000u);
    for (const Placed &p : placed) {
      FTC_SBit sbit;
      if (FTC_SBitCache_Lookup(sbits, &type, p.glyph, &sbit, nullptr) != 0 || sbit->buffer == nullptr) continue;
      blitBitmap(painter, sbit->buffer, sbit->pitch, sbit->width, sbit->height, p.x + sbit->left, p.y - sbit->top);
    }
    pm->unlock();
  }
};

void clear(ZVPixMap *pm) { pm->clear(0xFFFFFFFFu); }

void paragraph_zv(benchmark::State &state, uint32_t budget) {
  Scene &s = scene();
  s.platform.getGlyphCache()->setCapacity(budget);
  ZVGContext ctx(s.pixmap);
  ctx.setFillColour(0xFF000000u);
  s.drawParagraph(ctx, s.font);  // warm
  for (auto _ : state) {
    clear(s.pixmap);
    s.drawParagraph(ctx, s.font);
    benchmark::ClobberMemory();
  }
  ZVGlyphCache *cache = s.platform.getGlyphCache();
  state.counters["cache_bytes_per_glyph"] = double(cache->getCost()) / cache->countEntries();
  state.counters["cached_glyphs"] = cache->countEntries();
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.placed.size()));
  cache->setCapacity(ZVGlyphCache::kDefaultCapacity);
}

void paragraph_ftcache(benchmark::State &state, FT_ULong budget) {
  Scene &s = scene();
  FreeTypeCache peer(budget);
  peer.draw(s.placed, s.pixmap);  // warm
  for (auto _ : state) {
    clear(s.pixmap);
    peer.draw(s.placed, s.pixmap);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.placed.size()));
}

void BM_warm_zv(benchmark::State &state) { paragraph_zv(state, ZVGlyphCache::kDefaultCapacity); }
void BM_warm_ftcache(benchmark::State &state) { paragraph_ftcache(state, 1 << 20); }
void BM_budget64k_zv(benchmark::State &state) { paragraph_zv(state, 64 * 1024); }
void BM_budget64k_ftcache(benchmark::State &state) { paragraph_ftcache(state, 64 * 1024); }

// 2,000 distinct glyphs in a grid, each rendered once per pass: a new
// instance (with an empty index) per pass on our side.
const int kCold = 2000;

void BM_cold_zv(benchmark::State &state) {
  Scene &s = scene();
  std::vector<uint16_t> glyphs;
  for (int i = 0; i < kCold; ++i) glyphs.push_back(uint16_t(36 + i));
  unsigned pass = 0;
  for (auto _ : state) {
    state.PauseTiming();
    clear(s.pixmap);
    ZVGContext ctx(s.pixmap);
    state.ResumeTiming();
    // A size no other instance has, so every pass starts uncached.
    FreeTypeFontInstance *f = s.makeFont(kPx + 0.015625 * (1 + pass++ % 50));
    for (int row = 0; row < kCold / 50; ++row)
      ctx.drawGlyphs(f, ZVTransformF(1, 0, 0, 1, 4.0f, 16.0f + (row % 38) * 20.0f), glyphs.data() + row * 50, 50);
    f->release();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCold);
}

void BM_cold_freetype(benchmark::State &state) {
  Scene &s = scene();
  FT_Library library;
  FT_Face face;
  FT_Init_FreeType(&library);
  FT_New_Face(library, kFontFile, 0, &face);
  unsigned pass = 0;
  for (auto _ : state) {
    state.PauseTiming();
    clear(s.pixmap);
    state.ResumeTiming();
    FT_Set_Char_Size(face, FT_F26Dot6(kPx * 64 + 1 + pass++ % 50), 0, 72, 72);
    ZVGSolidSpanFiller painter(s.pixmap, 0xFF000000u);
    for (int i = 0; i < kCold; ++i) {
      if (FT_Load_Glyph(face, FT_UInt(36 + i), FT_LOAD_NO_HINTING) != 0) continue;
      if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
      const FT_Bitmap &b = face->glyph->bitmap;
      blitBitmap(painter, b.buffer, b.pitch, int(b.width), int(b.rows), 4 + (i % 50) * 20 + face->glyph->bitmap_left,
                 16 + ((i / 50) % 38) * 20 - face->glyph->bitmap_top);
    }
    s.pixmap->unlock();
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  state.SetItemsProcessed(int64_t(state.iterations()) * kCold);
}

}  // namespace

BENCHMARK(BM_warm_zv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_warm_ftcache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_budget64k_zv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_budget64k_ftcache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cold_zv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cold_freetype)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) { return zv_bench::runWithRatios(argc, argv, "paragraph or cold pass"); }
