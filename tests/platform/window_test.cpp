// Windows inside views: coordinates moved into the host's, redraws cut to
// the window, refused scrolls, and nothing without a host.
#include "platform/ZVWindow.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace zorva;

namespace {

using Rect = ZVRect<int>;

struct Host : ZVWindowHost {
  void redraw(Rect &r) override { redraws.push_back(r); }
  void flush() override { ++flushes; }
  void scroll(int dx, int dy, const Rect &r) override {
    scrolls.push_back(r);
    lastDx = dx;
    lastDy = dy;
  }
  ZVPlatformViewPublic *platformView() override { return view; }
  bool canScroll(int, int, const Rect &r) override {
    asked.push_back(r);
    return scrollable;
  }
  std::vector<Rect> redraws, scrolls, asked;
  int flushes = 0, lastDx = 0, lastDy = 0;
  bool scrollable = true;
  ZVPlatformViewPublic *view = reinterpret_cast<ZVPlatformViewPublic *>(0x1000);
};

struct Window : ZVWindow {};

TEST(Window, RedrawsAndScrollsAreMovedIntoTheHostAndCutToTheWindow) {
  Host host;
  Window w;
  EXPECT_FALSE(w.isShown());
  EXPECT_TRUE(w.getRect().isEmpty());
  w.setHost(&host);
  w.setRect({100, 50, 300, 250});
  w.redraw({10, 10, 500, 20});
  EXPECT_EQ(host.redraws, (std::vector<Rect>{{110, 60, 300, 70}}));
  w.scroll(3, -4, {0, 0, 50, 50});
  EXPECT_EQ(host.asked, (std::vector<Rect>{{0, 0, 50, 50}}));  // window coordinates
  EXPECT_EQ(host.scrolls, (std::vector<Rect>{{100, 50, 150, 100}}));
  EXPECT_EQ(host.lastDx, 3);
  EXPECT_EQ(host.lastDy, -4);
  host.scrollable = false;
  w.scroll(3, -4, {0, 0, 50, 50});
  EXPECT_EQ(host.redraws.back(), Rect(100, 50, 300, 250));  // the whole window
  EXPECT_EQ(host.scrolls.size(), 1u);
  w.flush();
  EXPECT_EQ(host.flushes, 1);
  EXPECT_EQ(w.platformView(), host.view);
  w.show();
  EXPECT_TRUE(w.isShown());
  w.hide();
  EXPECT_FALSE(w.isShown());
}

TEST(Window, OutsideTheWindowOrNearTheIntLimitsTheHostGetsAnEmptyRectangle) {
  Host host;
  Window w;
  w.setHost(&host);
  w.setRect({INT_MAX - 10, 0, INT_MAX, 10});
  w.redraw({5, 0, INT_MAX, 5});  // saturates instead of wrapping
  EXPECT_EQ(host.redraws.back(), Rect(INT_MAX - 5, 0, INT_MAX, 5));
  w.setRect({0, 0, 10, 10});
  w.redraw({20, 20, 30, 30});
  EXPECT_TRUE(host.redraws.back().isEmpty());
}

TEST(Window, WithoutAHostNothingHappens) {
  Window w;
  w.setRect({0, 0, 10, 10});
  w.redraw({0, 0, 5, 5});
  w.scroll(1, 1, {0, 0, 5, 5});
  w.flush();
  EXPECT_EQ(w.platformView(), nullptr);
}

}  // namespace
