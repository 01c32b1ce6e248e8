// An off-screen platform view for tests: a heap pixmap, no window.
//
// It collects what the application view invalidates, as a platform layer
// does, and flush() plays the layer's part after an event: the frame loop
// (bounded per flush), then the collected area is "shown", which here means
// recorded in `shown` and copied from the pixmap into `screen`, a second
// heap pixmap of the same size that holds what a person would see.
//
// Made by ZVTestPlatform::createPlatformView, which keeps a list of its live
// views and flushes them after each round of its loop.
#ifndef ZV_TESTS_SUPPORT_ZVTESTPLATFORMVIEW_H
#define ZV_TESTS_SUPPORT_ZVTESTPLATFORMVIEW_H

#include "platform/ZVPlatformView.h"

#include <string>
#include <vector>

namespace zorva {

class ZVHeapPixMap;
class ZVTestPlatform;

class ZVTestPlatformView : public ZVPlatformView {
public:
  explicit ZVTestPlatformView(ZVTestPlatform &platform);
  ~ZVTestPlatformView() override;

  void invalidate(const ZVRect<int> &area, bool updateNow) override;
  void setTitle(const ZVSubString &title) override;
  // False when failShow is set, else marks the view shown.
  bool show() override { return !failShow && ZVPlatformView::show(); }
  bool failShow = false;

  // The frame loop, then the dirty area is shown.  Nothing while a flush of
  // this view runs or when the view needs no frame (the dirty area waits).
  // Answers whether frames are still owed afterwards.
  bool flush();

  // The union of the areas invalidated since the last flush that drew;
  // empty is {INT_MAX, INT_MAX, INT_MIN, INT_MIN}.
  ZVRect<int> dirty;
  bool updateNow = false;
  // Every area shown, in order, and the frames each flush drew.
  std::vector<ZVRect<int>> shown;
  std::vector<uint32_t> framesPerFlush;
  uint32_t invalidations = 0;
  std::string title;
  // What a person would see (null until the first area is shown).
  ZVHeapPixMap *screen = nullptr;

private:
  void showDirty();

  ZVTestPlatform &m_testPlatform;
  bool m_flushing = false;
};

}  // namespace zorva

#endif  // ZV_TESTS_SUPPORT_ZVTESTPLATFORMVIEW_H
