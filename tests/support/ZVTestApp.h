// An application and its view for tests: they record every call the
// library makes, and the test sets what they answer.
//
// TestView owns a redraw list; its paint fills the clip rectangle with
// `paintColour`, and drawFrame runs the list (doRedraw) and invalidates its
// platform view with each updated area.  TestApp makes TestViews and
// deletes them in its destructor (deleteViews).
#ifndef ZV_TESTS_SUPPORT_ZVTESTAPP_H
#define ZV_TESTS_SUPPORT_ZVTESTAPP_H

#include "graphics/ZVPixMap.h"
#include "platform/ZVApp.h"
#include "platform/ZVAppView.h"
#include "platform/ZVKey.h"
#include "platform/ZVRedrawList.h"

#include <functional>
#include <string>
#include <vector>

namespace zorva {

class TestApp;

class TestView : public ZVAppView, public ZVRedrawListHolder {
public:
  TestView(TestApp &app, ZVPlatformView &pv, std::vector<std::string> &log)
      : ZVAppView(pv), app(app), log(log), list(*this) {}
  ~TestView() override;

  ZVApp *getApp() override;
  bool load(const ZVUrl &url) override;
  void pointerUp(int x, int y, uint32_t f) override { input("up", x, y, f); }
  void pointerDown(int x, int y, uint32_t f) override { input("down", x, y, f); }
  void pointerMove(int x, int y, uint32_t f) override { input("move", x, y, f); }
  void wheel(int x, int y, uint32_t f, int notches) override {
    input("wheel", x, y, f);
    log.push_back("notches " + std::to_string(notches));
  }
  void keyEvent(const ZVKey &key) override { log.push_back("key " + std::to_string(key.getKeyCode())); }
  void resize(uint32_t w, uint32_t h, uint32_t ow, uint32_t oh) override {
    log.push_back("resize " + std::to_string(w) + "x" + std::to_string(h) + " from " +
                  std::to_string(ow) + "x" + std::to_string(oh));
  }
  void drawFrame(uint32_t reason) override {
    ++frames;
    log.push_back("frame " + std::to_string(reason));
    list.doRedraw(false);
    if (framesWanted > 0)
      --framesWanted;
  }
  bool needsFrame() override { return alwaysNeedsFrame || framesWanted > 0 || list.isRedrawPending(); }
  ZVRedrawList *getRedrawList() override { return &list; }
  bool initialise() override {
    log.push_back("initialise");
    return initialiseAnswer;
  }
  void update() override { log.push_back(name.empty() ? "update" : "update " + name); }
  void setFocus(bool focused) override { log.push_back(focused ? "focus" : "blur"); }

  // ZVRedrawListHolder
  void areaUpdated(const ZVRect<int> &area, bool now) override {
    if (getPlatformView())
      getPlatformView()->invalidate(area, now);
  }
  void paint(ZVPixMap *pixmap) override { pixmap->fillRect(pixmap->getClipRect(), paintColour, 1); }
  void redrawRequested() override {}

  TestApp &app;
  std::vector<std::string> &log;
  ZVRedrawList list;
  bool loadAnswer = true;
  bool initialiseAnswer = true;
  bool alwaysNeedsFrame = false;
  int framesWanted = 0;
  int frames = 0;
  uint32_t paintColour = 0xFF336699;
  std::string name;  // shown in the update log line when set

private:
  void input(const char *what, int x, int y, uint32_t f) {
    log.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                  std::to_string(f));
  }
};

class TestApp : public ZVApp {
public:
  explicit TestApp(std::vector<std::string> &log, const char *suffix = nullptr)
      : log(log), suffix(suffix) {}
  ~TestApp() override { deleteViews(); }

  ZVAppView *createAppView(ZVPlatformView &pv) override {
    log.push_back("createAppView");
    if (refuseView)
      return nullptr;
    TestView *view = new TestView(*this, pv, log);
    if (view) {
      view->initialiseAnswer = initialiseAnswer;
      view->loadAnswer = loadAnswer;
    }
    return view;
  }
  bool handleArguments(int argc, const char *const *) override {
    log.push_back("arguments " + std::to_string(argc));
    return argumentsAnswer;
  }
  bool handlesFile(const ZVSubString &path) override {
    return suffix && path.endsWith(ZVSubString(suffix));
  }

  std::vector<std::string> &log;
  const char *suffix;
  bool refuseView = false;
  bool initialiseAnswer = true;
  bool loadAnswer = true;
  bool argumentsAnswer = true;
  // Told the URL each view of this application loads.
  std::function<void(const ZVUrl &)> onLoad;
};

inline TestView::~TestView() { log.push_back("~view"); }
inline ZVApp *TestView::getApp() { return &app; }
inline bool TestView::load(const ZVUrl &url) {
  log.push_back("load");
  if (app.onLoad)
    app.onLoad(url);
  return loadAnswer;
}

}  // namespace zorva

#endif  // ZV_TESTS_SUPPORT_ZVTESTAPP_H
