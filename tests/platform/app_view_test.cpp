// Applications, application views and platform views: creation and its
// failures, who deletes whom, binding and pixmap replacement, the frame
// loop and its bound, the registries, notifications and shut-down.
#include "platform/ZVApp.h"
#include "platform/ZVAppView.h"
#include "platform/ZVPlatformView.h"
#include "platform/ZVTimer.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/ZVHeapPixMap.h"
#include "tests/support/ZVTestApp.h"
#include "tests/support/ZVTestPlatform.h"
#include "tests/support/ZVTestPlatformView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zorva;

namespace {

using Log = std::vector<std::string>;

class Apps : public ::testing::Test {
protected:
  ~Apps() override { ZVApp::deleteAllApps(); }

  ZVTestPlatformView *makeView(uint32_t w = 64, uint32_t h = 48) {
    return static_cast<ZVTestPlatformView *>(platform.createPlatformView(w, h));
  }

  ZVTestPlatform platform;
  Log log;
};

TEST_F(Apps, CreateViewInitialisesRegistersBindsAndQueuesThePixmap) {
  TestApp *app = new TestApp(log);
  ZVTestPlatformView *pv = makeView();
  ZVAppView *view = ZVApp::createView(*app, *pv);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(log, (Log{"createAppView", "initialise", "resize 64x48 from 64x48"}));
  EXPECT_EQ(pv->getAppView(), view);
  EXPECT_EQ(view->getPlatformView(), pv);
  EXPECT_EQ(view->getRedrawList()->getPixMap(), pv->getPixMap());
  EXPECT_TRUE(view->getRedrawList()->isRedrawPending());
  ASSERT_EQ(ZVApp::getAllAppViews().getCount(), 1u);
  EXPECT_EQ(ZVApp::getAllAppViews()[0], view);
  EXPECT_EQ(app->getViews().getCount(), 1u);
  // Deleting the view deletes the platform view it owns.
  app->deleteView(view);
  EXPECT_TRUE(platform.views().empty());
  EXPECT_EQ(ZVApp::getAllAppViews().getCount(), 0u);
}

TEST_F(Apps, AFailedViewIsDeletedAndTheCallerKeepsThePlatformView) {
  TestApp *app = new TestApp(log);
  ZVTestPlatformView *pv = makeView();
  app->refuseView = true;
  EXPECT_EQ(ZVApp::createView(*app, *pv), nullptr);
  app->refuseView = false;
  app->initialiseAnswer = false;
  EXPECT_EQ(ZVApp::createView(*app, *pv), nullptr);
  EXPECT_EQ(log, (Log{"createAppView", "createAppView", "initialise", "~view"}));
  EXPECT_EQ(pv->getAppView(), nullptr);
  EXPECT_EQ(ZVApp::getAllAppViews().getCount(), 0u);
  ASSERT_EQ(platform.views().size(), 1u);
  delete pv;
}

TEST_F(Apps, APlatformViewDestroyedFirstHasItsApplicationDeleteTheView) {
  TestApp *app = new TestApp(log);
  ZVTestPlatformView *pv = makeView();
  ZVAppView *view = ZVApp::createView(*app, *pv);
  ASSERT_NE(view, nullptr);
  log.clear();
  delete pv;
  EXPECT_EQ(log, (Log{"~view"}));
  EXPECT_EQ(app->getViews().getCount(), 0u);
  EXPECT_EQ(ZVApp::getAllAppViews().getCount(), 0u);
}

TEST_F(Apps, RebindingMovesOwnershipAndUnbindsTheFirstViewsList) {
  TestApp *app = new TestApp(log);
  ZVTestPlatformView *pv = makeView();
  TestView *first = static_cast<TestView *>(ZVApp::createView(*app, *pv));
  log.clear();
  TestView *second = static_cast<TestView *>(ZVApp::createView(*app, *pv));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(log, (Log{"createAppView", "initialise"}));  // no resize for a second binding
  EXPECT_EQ(first->list.getPixMap(), nullptr);
  EXPECT_EQ(second->list.getPixMap(), pv->getPixMap());
  // The first no longer owns it: deleting it leaves the platform view.
  app->deleteView(first);
  EXPECT_EQ(pv->getAppView(), second);
  EXPECT_EQ(platform.views().size(), 1u);
  app->deleteView(second);
  EXPECT_TRUE(platform.views().empty());
}

TEST_F(Apps, ReplacingThePixmapRetargetsResizesAndRestartsFrameTimes) {
  TestApp *app = new TestApp(log);
  ZVTestPlatformView *pv = makeView();
  pv->setPixMap(nullptr);
  TestView *view = static_cast<TestView *>(ZVApp::createView(*app, *pv));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->list.getPixMap(), nullptr);
  log.clear();
  platform.advance(7);
  ZVHeapPixMap *a = ZVHeapPixMap::create(30, 20, 32);
  pv->setPixMap(a);
  EXPECT_EQ(log, (Log{"resize 30x20 from 0x0"}));
  EXPECT_EQ(view->list.getPixMap(), a);
  uint8_t index = 0;
  const uint32_t *times = pv->getFrameTimes(index);
  for (uint32_t i = 0; i < ZVPlatformView::kFrameTimeCount; ++i)
    EXPECT_EQ(times[i], platform.getTime() - 100);
  // The same size: no resize, but the list follows.
  ZVHeapPixMap *b = ZVHeapPixMap::create(30, 20, 32);
  pv->setPixMap(b);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(view->list.getPixMap(), b);
  pv->setPixMap(b);  // the current one: nothing
  EXPECT_EQ(view->list.getPixMap(), b);
  pv->setPixMap(nullptr);  // no list keeps a freed pixmap
  EXPECT_EQ(view->list.getPixMap(), nullptr);
  EXPECT_EQ(pv->getPixMap(), nullptr);
}

TEST_F(Apps, FrameTimesFormARingOf100) {
  ZVTestPlatformView *pv = makeView();
  EXPECT_FALSE(pv->needsRedraw());
  uint8_t start = 0;
  pv->getFrameTimes(start);
  for (int k = 0; k < 100; ++k) {
    platform.advance(3);
    pv->frameTick();
  }
  uint8_t index = 0;
  const uint32_t *times = pv->getFrameTimes(index);
  EXPECT_EQ(index, start);
  for (int k = 0; k < 100; ++k)
    EXPECT_EQ(times[(start + k) % 100], ZVTestPlatform::kStartTime + 3 * (k + 1));
  delete pv;
}

TEST_F(Apps, AFlushDrawsABoundedNumberOfFramesAndShowsTheDirtyArea) {
  TestApp *app = new TestApp(log);
  ZVTestPlatformView *pv = makeView();
  TestView *view = static_cast<TestView *>(ZVApp::createView(*app, *pv));
  ASSERT_NE(view, nullptr);
  view->alwaysNeedsFrame = true;
  EXPECT_TRUE(pv->flush());  // still owes frames
  EXPECT_EQ(view->frames, int(ZVPlatformView::kMaxFramesPerFlush));
  ASSERT_EQ(pv->shown.size(), 1u);
  EXPECT_EQ(pv->shown[0], ZVRect<int>(0, 0, 64, 48));
  EXPECT_EQ(pv->screen->getPixel(10, 10), view->paintColour);
  // The loop returns although the view never stops wanting frames.
  view->paintColour = 0xFF000000;
  platform.pump(5);
  EXPECT_EQ(view->frames, int(ZVPlatformView::kMaxFramesPerFlush) * 6);
  view->alwaysNeedsFrame = false;
  platform.pump();
  // A flush without a frame to draw shows nothing, even with a dirty area.
  pv->invalidate(ZVRect<int>(0, 0, 5, 5), false);
  const size_t shownBefore = pv->shown.size();
  EXPECT_FALSE(pv->flush());
  EXPECT_EQ(pv->shown.size(), shownBefore);
}

TEST_F(Apps, RegistriesChooseApplicationsAndUpdateViewsLastFirst) {
  EXPECT_EQ(ZVApp::getAppForFile(ZVString("a.svg")), nullptr);
  TestApp *svg = new TestApp(log, ".svg");
  TestApp *txt = new TestApp(log, ".txt");
  EXPECT_EQ(ZVApp::getAppForFile(ZVString("x.txt")), txt);
  EXPECT_EQ(ZVApp::getAppForFile(ZVString("x.svg")), svg);
  EXPECT_EQ(ZVApp::getAppForFile(ZVString("x.png")), svg);  // none: the first
  EXPECT_EQ(ZVApp::getAppForFile(ZVString()), svg);
  TestView *first = static_cast<TestView *>(ZVApp::createView(*svg, *makeView()));
  TestView *second = static_cast<TestView *>(ZVApp::createView(*txt, *makeView()));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  first->name = "first";
  second->name = "second";
  log.clear();
  ZVPlatform::updateAllAppViews();
  EXPECT_EQ(log, (Log{"update second", "update first"}));
  // A timer pass updates every view too.
  struct Idle : ZVTimerListener {
    void timerFired(ZVTimer &, uint32_t) override {}
  } idle;
  ZVTimer timer(idle);
  platform.pump();  // the views draw their first frames
  timer.triggerIn(1);
  log.clear();
  platform.runFor(1);
  EXPECT_EQ(log, (Log{"update second", "update first"}));
  // Finalise deletes every application, its views and their platform views.
  platform.finalise();
  EXPECT_TRUE(ZVApp::getAllApps().isEmpty());
  EXPECT_TRUE(ZVApp::getAllAppViews().isEmpty());
  EXPECT_TRUE(platform.views().empty());
}

TEST_F(Apps, DeleteViewOfAnUnlistedViewStillDeletesIt) {
  TestApp *app = new TestApp(log);
  ZVTestPlatformView *pv = makeView();
  app->deleteView(new TestView(*app, *pv, log));
  app->deleteView(nullptr);
  EXPECT_EQ(log, (Log{"~view"}));
  EXPECT_EQ(pv->getAppView(), nullptr);
  delete pv;
}

struct Listener : ZVAppNotificationListener {
  bool notify(ZVAppNotification &n) override {
    seen.push_back(std::string(n.getType()) + ":" +
                   std::string(n.getText().getChars(), n.getText().getLength()));
    if (auto *p = dynamic_cast<ZVProgressNotification *>(&n))
      seen.push_back(std::to_string(p->getDone()) + "/" + std::to_string(p->getTotal()));
    return answer;
  }
  std::vector<std::string> seen;
  bool answer = true;
};

struct Document : ZVDocument {};

TEST_F(Apps, NotificationsReachTheListenerWhenOneIsSet) {
  TestApp *app = new TestApp(log);
  ZVTestPlatformView *pv = makeView();
  TestView *view = static_cast<TestView *>(ZVApp::createView(*app, *pv));
  Document doc;
  EXPECT_FALSE(view->sendStringNotification(ZVString("k"), ZVString("v")));
  view->sendProgressNotification(ZVString("p"), 1, 2);
  view->sendDocumentNotification(ZVString("d"), doc);
  Listener listener;
  view->setNotificationListener(listener);
  EXPECT_TRUE(view->sendStringNotification(ZVString("k"), ZVString("v")));
  view->sendProgressNotification(ZVString("p"), 5, 9);
  view->sendDocumentNotification(ZVString("d"), doc);
  listener.answer = false;
  ZVAppNotification plain("Plain", ZVString("x"));
  EXPECT_FALSE(view->sendNotification(plain));
  EXPECT_EQ(listener.seen, (std::vector<std::string>{"StringDataNotification:k",
                                                      "ProgressNotification:p", "5/9",
                                                      "DocumentNotification:d", "Plain:x"}));
  EXPECT_EQ(view->getScrollMethod(), ZVAppView::SCROLL_DEFAULT);
  view->setScrollMethod(ZVAppView::ScrollMethod(3));
  EXPECT_EQ(view->getScrollMethod(), 3u);
}

TEST_F(Apps, CreateViewFailsCleanlyWhenMemoryRunsOut) {
  TestApp *app = new TestApp(log);
  zv_test::sweepAllocations([&] {
    ZVTestPlatformView *pv = makeView();
    if (!pv)
      return;
    ZVAppView *view = ZVApp::createView(*app, *pv);
    if (!view) {
      EXPECT_EQ(pv->getAppView(), nullptr);
      EXPECT_TRUE(ZVApp::getAllAppViews().isEmpty());
      delete pv;
      return;
    }
    EXPECT_EQ(pv->getAppView(), view);
    app->deleteView(view);
  });
}

}  // namespace
