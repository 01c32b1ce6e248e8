// A Windows CE platform over the stand-in for the port's tests: a virtual
// clock, a 480 x 272 screen, a fresh window manager, the call log on, the
// platform object in the mode asked, initialised, and the test application
// of tests/support ready to make views.
#ifndef ZV_TESTS_WINCE_WINCETESTSYSTEM_H
#define ZV_TESTS_WINCE_WINCETESTSYSTEM_H

#include <windows.h>
#include <zvce/test.h>

#include "net/ZVUrl.h"
#include "tests/support/ZVTestApp.h"
#include "wince/WinCEPlatform.h"
#include "wince/WinCEPlatformView.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zorva {

class WinCETestSystem : public ::testing::Test {
protected:
  void start(bool owner) {
    zvceTestResetWindows();
    zvceTestUseVirtualClock(TRUE);
    zvceTestConfigureScreen(480, 272, 96);
    zvceTestLogCalls(TRUE);
    zvceTestClearCallLog();
    if (owner)
      platform.reset(new WinCEPlatform(nullptr, 1));
    else
      platform.reset(new WinCEPlatform(nullptr, static_cast<HWND>(nullptr)));
    ASSERT_TRUE(platform->initialise());
    app.reset(new TestApp(log));
  }
  void SetUp() override { start(true); }
  void TearDown() override {
    app.reset();
    platform.reset();
    zvceTestLogCalls(FALSE);
    zvceTestResetWindows();
  }

  // A view of the test application in a new platform view.
  TestView *makeView() {
    ZVAppView *v = ZVApp::createView(*platform, 720, 576, ZVUrl());
    return static_cast<TestView *>(v);
  }
  static WinCEPlatformView *platformViewOf(TestView *v) {
    return static_cast<WinCEPlatformView *>(v->getPlatformView());
  }
  static HWND windowOf(TestView *v) { return platformViewOf(v)->getWindowHandle(); }

  // The call log's lines since the last look, without the ones that only
  // report reading or painting.
  std::vector<std::string> calls() {
    std::vector<std::string> lines;
    std::istringstream in(zvceTestCallLog());
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    zvceTestClearCallLog();
    return lines;
  }
  // Dispatches what waits, at most `limit` messages.
  DWORD pump(DWORD limit = 1000) { return zvceTestPump(limit, nullptr); }
  std::vector<std::string> takeLog() {
    std::vector<std::string> l;
    l.swap(log);
    return l;
  }

  std::vector<std::string> log;
  std::unique_ptr<WinCEPlatform> platform;
  std::unique_ptr<TestApp> app;
};

using Lines = std::vector<std::string>;

}  // namespace zorva

#endif  // ZV_TESTS_WINCE_WINCETESTSYSTEM_H
