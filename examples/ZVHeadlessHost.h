// The smallest host side the example programs and the benchmarks need: a
// pixmap whose pixels live on the heap and a platform object without
// windows.  Host code, not part of the library: a real host's platform layer
// supplies both from its own windowing system.
//
// ZVHostPixMap: 32-bit pixels in one block from the library allocator, rows
// packed (stride = row length = 4 x width [bytes]), cleared to transparent
// black.  create answers null for a zero size, one beyond 65535 pixels a
// side or beyond ZVPixMap::kMaxStorageBytes, or when memory runs out.
//
// ZVHeadlessPlatform: pixmaps of the default depth (0) or 32 bits are
// ZVHostPixMaps, other depths none; both clocks stand at 0; initialise and
// the message loop return at once; there are no views; directory scans list
// a directory's files in name order.  Protocol as for any
// platform object: construct one, initialiseGlobals(), use the library,
// finalise().
#ifndef ZV_EXAMPLES_ZVHEADLESSHOST_H
#define ZV_EXAMPLES_ZVHEADLESSHOST_H

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ZVMemory.h"
#include "graphics/ZVPixMap.h"
#include "platform/ZVAppView.h"
#include "platform/ZVPlatform.h"

namespace zorva {

class ZVHostPixMap : public ZVPixMap {
public:
  static ZVHostPixMap *create(uint32_t width, uint32_t height) {
    const uint64_t bytes = uint64_t(width) * height * 4;
    if (width == 0 || height == 0 || width > 65535 || height > 65535 || bytes > kMaxStorageBytes)
      return nullptr;
    ZVHostPixMap *p = new ZVHostPixMap(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    if (p == nullptr) return nullptr;
    uint8_t *block = static_cast<uint8_t *>(zvcalloc(1, static_cast<size_t>(bytes)));
    if (block == nullptr) {
      delete p;
      return nullptr;
    }
    p->setStorage(block, block, width * 4, static_cast<int32_t>(width * 4));
    return p;
  }
  ~ZVHostPixMap() override { zvfree(m_buffer); }

  // The pixels, row 0 first: width x height words 0xAARRGGBB.
  uint32_t *words() { return reinterpret_cast<uint32_t *>(m_buffer); }

private:
  ZVHostPixMap(uint16_t width, uint16_t height) : ZVPixMap(width, height, 32) {}
};

class ZVHeadlessPlatform : public ZVPlatform {
public:
  using ZVPlatform::print;
  ZVPixMap *createPixMap(uint32_t width, uint32_t height, uint32_t bitsPerPixel) override {
    return bitsPerPixel == 0 || bitsPerPixel == 32 ? ZVHostPixMap::create(width, height) : nullptr;
  }
  uint32_t getTime() override { return 0; }
  uint64_t getTimeMs() override { return 0; }
  bool initialise() override { return true; }
  ZVPlatformView *createPlatformView(uint32_t, uint32_t) override { return nullptr; }
  bool runMessageLoop() override { return true; }

  // The files of each ';'-separated directory, in name order (the font
  // managers scan "font.path" through this).
  void scanDirectories(const ZVSubString &directories, ZVDirectoryScanListener &listener) override {
    unsigned int start = 0;
    while (start < directories.getLength()) {
      unsigned int end = start;
      while (end < directories.getLength() && directories[end] != ';') ++end;
      scanOne(ZVSubString(directories.getChars() + start, end - start), listener);
      start = end + 1;
    }
  }

private:
  static void scanOne(const ZVSubString &directory, ZVDirectoryScanListener &listener) {
    char dir[1024];
    if (directory.getLength() == 0 || directory.getLength() >= sizeof dir) return;
    std::memcpy(dir, directory.getChars(), directory.getLength());
    dir[directory.getLength()] = '\0';
    dirent **names = nullptr;
    const int n = ::scandir(dir, &names, nullptr, ::alphasort);
    for (int i = 0; i < n; ++i) {
      char path[2048];
      const int length = std::snprintf(path, sizeof path, "%s/%s", dir, names[i]->d_name);
      if (names[i]->d_name[0] != '.' && length > 0 && length < int(sizeof path))
        listener.onFileFound(directory, ZVSubString(path, static_cast<unsigned int>(length)));
      std::free(names[i]);
    }
    std::free(names);
  }
};

// An application view of a host that takes no input: pointer, wheel, key,
// resize and focus do nothing, loading succeeds, and it draws no frames and
// has no redraw list until a subclass says otherwise.
class ZVQuietAppView : public ZVAppView {
public:
  ZVQuietAppView(ZVApp &app, ZVPlatformView &view) : ZVAppView(view), m_app(app) {}

  ZVApp *getApp() override { return &m_app; }
  bool load(const ZVUrl &) override { return true; }
  void pointerUp(int, int, uint32_t) override {}
  void pointerDown(int, int, uint32_t) override {}
  void pointerMove(int, int, uint32_t) override {}
  void wheel(int, int, uint32_t, int) override {}
  void keyEvent(const ZVKey &) override {}
  void resize(uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void drawFrame(uint32_t) override {}
  bool needsFrame() override { return false; }
  ZVRedrawList *getRedrawList() override { return nullptr; }
  bool initialise() override { return true; }
  void update() override {}
  void setFocus(bool) override {}

private:
  ZVApp &m_app;
};

// One headless platform for the whole program, made with its shared services
// started on first use and kept until the process ends (for benchmarks,
// whose cases share it).
inline ZVHeadlessPlatform &sharedHeadlessPlatform() {
  static ZVHeadlessPlatform *platform = [] {
    ZVHeadlessPlatform *p = new ZVHeadlessPlatform;
    p->initialiseGlobals();
    return p;
  }();
  return *platform;
}

}  // namespace zorva

#endif  // ZV_EXAMPLES_ZVHEADLESSHOST_H
