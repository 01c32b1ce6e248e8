// The program's start: ZVApp::run in its order, with its geometry rules,
// its messages for each failing step, the home page and the command line,
// the owner-mode loop of the test platform, and every allocation failing.
#include "core/ZVConfigDB.h"
#include "net/ZVUrl.h"
#include "platform/ZVApp.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/ZVTestApp.h"
#include "tests/support/ZVTestPlatform.h"
#include "tests/support/ZVTestPlatformView.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace zorva;

namespace {

using Log = std::vector<std::string>;

const char *const kArgv[] = {"zorva", "--x"};

class Run : public ::testing::Test {
protected:
  Run() { config = ZVConfigDB::instance(); }
  ~Run() override { ZVApp::deleteAllApps(); }

  std::string urlText(const ZVUrl &url) {
    const ZVString s = url.toString(true);
    return std::string(s.getChars() ? s.getChars() : "", s.getLength());
  }
  bool run(bool createInitialView = true) {
    return ZVApp::run(platform, 2, kArgv, createInitialView);
  }

  ZVTestPlatform platform;
  ZVConfigDB *config;
  Log log, svgLog, txtLog;  // outlive the applications the fixture deletes
};

TEST_F(Run, GeometryThatIsNoSizeGivesItsMessageAndNoView) {
  new TestApp(log);
  struct Case {
    const char *geometry, *message;
  } cases[] = {
      {"", "Invalid geometry. Must be [width]x[height]\n"},
      {"800", "Invalid geometry. Must be [width]x[height]\n"},
      {"x", "Error: Screen size too small.\n"},
      {"99x600", "Error: Screen size too small.\n"},
      {"720x", "Error: Screen size too small.\n"},
      {"-1x-1", "Error: Screen size too small.\n"},
      {"99999999999x2", "Error: Screen size too small.\n"},
      {"720x99999999999", "Error: Screen size too small.\n"},
      {"axb", "Error: Screen size too small.\n"},
      {"100x99", "Error: Screen size too small.\n"},
  };
  for (const Case &c : cases) {
    platform.clearOutput();
    ASSERT_TRUE(config->set("application.geometry", c.geometry));
    EXPECT_FALSE(run()) << c.geometry;
    EXPECT_EQ(platform.output(LOG_ERROR), c.message) << c.geometry;
    EXPECT_TRUE(platform.views().empty());
    EXPECT_TRUE(platform.getPlatformName().isEmpty());  // initialise never ran
  }
  // A size the platform cannot give is refused by it, not made.
  platform.clearOutput();
  config->set("application.geometry", "70000x70000");
  EXPECT_FALSE(run());
  EXPECT_EQ(platform.output(LOG_ERROR), "Failed to create initial view.\n");
  EXPECT_TRUE(platform.views().empty());
}

TEST_F(Run, StartsTheFirstViewInOrderAndRunsTheLoop) {
  TestApp *app = new TestApp(log);
  config->set("application.geometry", "800x480");
  EXPECT_TRUE(run());  // the test platform's loop returns at once, as embedded
  EXPECT_EQ(platform.output(LOG_ERROR), "");
  EXPECT_EQ(log, (Log{"createAppView", "initialise", "resize 800x480 from 800x480", "arguments 2"}));
  ASSERT_EQ(platform.views().size(), 1u);
  EXPECT_TRUE(platform.views()[0]->isShown());
  EXPECT_EQ(platform.views()[0]->getAppView(), app->getViews()[0]);
  EXPECT_EQ(platform.views()[0]->getPixMap()->getWidth(), 800u);
}

TEST_F(Run, DefaultSizeWithoutGeometryAndTheOwnerLoopEndsFalse) {
  new TestApp(log);
  platform.loopTicks = 5;
  EXPECT_FALSE(run());  // the owner-mode loop ended
  ASSERT_EQ(platform.views().size(), 1u);
  EXPECT_EQ(platform.views()[0]->getPixMap()->getWidth(), 720u);
  EXPECT_EQ(platform.views()[0]->getPixMap()->getHeight(), 576u);
  // The loop flushed the view: the whole pixmap was drawn and shown.
  ASSERT_FALSE(platform.views()[0]->shown.empty());
  EXPECT_EQ(platform.views()[0]->shown[0], ZVRect<int>(0, 0, 720, 576));
}

TEST_F(Run, HomePageChoosesTheApplicationAndIsLoaded) {
  new TestApp(svgLog, ".svg");
  TestApp *txt = new TestApp(txtLog, ".txt");
  config->set("application.homepage", "/data/notes.txt");
  std::vector<std::string> loaded;
  txt->onLoad = [&](const ZVUrl &url) { loaded.push_back(urlText(url)); };
  EXPECT_TRUE(run());
  EXPECT_TRUE(svgLog.empty());
  ASSERT_EQ(txt->getViews().getCount(), 1u);
  EXPECT_EQ(txtLog, (Log{"createAppView", "initialise", "resize 720x576 from 720x576", "load",
                         "arguments 2"}));
  EXPECT_EQ(loaded, (std::vector<std::string>{"file:///data/notes.txt"}));
  // An http URL is loaded as it is, and a path that no application
  // handles goes to the first one.
  ZVApp::deleteAllApps();
  TestApp *app = new TestApp(log, ".txt");  // the fixture's log outlives it
  app->onLoad = [&](const ZVUrl &url) { loaded.push_back(urlText(url)); };
  config->set("application.homepage", "HTTP://example.org/a.svg?q#f");
  EXPECT_TRUE(run());
  ASSERT_EQ(app->getViews().getCount(), 1u);
  EXPECT_EQ(loaded.back(), "HTTP://example.org/a.svg?q#f");
}

TEST_F(Run, EachFailingStepPrintsItsMessage) {
  TestApp *app = new TestApp(log);
  config->set("application.homepage", "index.svg");
  struct Step {
    const char *message;
    std::function<void()> arrange;
  } steps[] = {
      {"Failed to initialise.\n", [&] { platform.failInitialise = true; }},
      {"Failed to create initial view.\n", [&] { platform.failNextView = true; }},
      {"Failed to create initial view.\n", [&] { app->initialiseAnswer = false; }},
      {"Failed to show initial view.\n", [&] { platform.failNextShow = true; }},
      {"Error initialising with document.\n", [&] { app->loadAnswer = false; }},
      {"", [&] { app->argumentsAnswer = false; }},  // refused arguments: no message
  };
  for (const Step &step : steps) {
    platform.clearOutput();
    platform.failInitialise = false;
    app->initialiseAnswer = app->loadAnswer = app->argumentsAnswer = true;
    step.arrange();
    const size_t viewsBefore = platform.views().size();
    EXPECT_FALSE(run()) << step.message;
    EXPECT_EQ(platform.output(LOG_ERROR), step.message);
    if (!app->initialiseAnswer) {  // the platform view made for it went too
      EXPECT_EQ(platform.views().size(), viewsBefore);
    }
  }
  // Without applications there is no view to make.
  ZVApp::deleteAllApps();
  platform.clearOutput();
  EXPECT_FALSE(run());
  EXPECT_EQ(platform.output(LOG_ERROR), "Failed to create initial view.\n");
}

TEST_F(Run, WithoutAnInitialViewItInitialisesAndRunsTheLoop) {
  new TestApp(log);
  config->set("application.homepage", "index.svg");
  EXPECT_TRUE(run(false));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(platform.getPlatformName(), ZVString("Test"));
  EXPECT_TRUE(platform.views().empty());
}

TEST_F(Run, EveryAllocationFailingGivesFalseAndLeaksNothing) {
  TestApp *app = new TestApp(log);
  config->set("application.geometry", "120x100");
  config->set("application.homepage", "/srv/a b/index.svg");
  ASSERT_TRUE(platform.initialise());  // the callback queue is made once, outside
  zv_test::sweepAllocations([&] {
    const bool ok = run();
    if (ok) {
      ASSERT_EQ(app->getViews().getCount(), 1u);
    }
    // Whatever was made stays for finalise; here it goes at once.
    while (!ZVApp::getAllAppViews().isEmpty())
      app->deleteView(ZVApp::getAllAppViews()[0]);
    EXPECT_TRUE(platform.views().empty());
  });
}

}  // namespace
