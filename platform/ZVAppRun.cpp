// The program's start (ZVApp::run) and the first view of a URL.  See
// ZVApp.h.
#include "platform/ZVApp.h"

#include "core/ZVConfigDB.h"
#include "net/ZVUrl.h"
#include "platform/ZVAppView.h"
#include "platform/ZVPlatform.h"
#include "platform/ZVPlatformView.h"

namespace zorva {

namespace {

const uint32_t kDefaultWidth = 720, kDefaultHeight = 576;
const int kMinimumSide = 100;

bool fail(const char *message) {
  ZVPlatform::prettyPrint(LOG_ERROR, "%s", message);
  return false;
}

// "[width]x[height]": each side the integer at the start of its part (text
// that is no number, or one beyond 32 bits, reads as 0).
bool readGeometry(const ZVString &value, uint32_t &width, uint32_t &height) {
  const ZVSubString text(value);
  const int x = text.getIndexOf('x');
  if (x < 0)
    return fail("Invalid geometry. Must be [width]x[height]\n");
  const int w = text.toInt32();
  const int h = ZVSubString(text.data + x + 1, text.length - unsigned(x) - 1).toInt32();
  if (w < kMinimumSide || h < kMinimumSide)
    return fail("Error: Screen size too small.\n");
  width = uint32_t(w);
  height = uint32_t(h);
  return true;
}

}  // namespace

ZVAppView *ZVApp::createView(ZVPlatform &platform, uint32_t width, uint32_t height,
                             const ZVUrl &url) {
  if (getAllApps().isEmpty())
    return nullptr;
  ZVPlatformView *platformView = platform.createPlatformView(width, height);
  if (!platformView)
    return nullptr;
  ZVApp *app = getAppForFile(url.getPath());
  ZVAppView *view = app ? createView(*app, *platformView) : nullptr;
  if (!view)
    delete platformView;
  return view;
}

bool ZVApp::run(ZVPlatform &platform, int argc, const char *const *argv,
                bool createInitialView) {
  uint32_t width = kDefaultWidth, height = kDefaultHeight;
  ZVConfigDB *config = ZVConfigDB::instance();
  ZVString geometry, homepage;
  if (config && config->get("application.geometry", geometry) &&
      !readGeometry(geometry, width, height))
    return false;
  // An empty home page is none: nothing to load.
  ZVUrl url;
  const bool haveHomepage =
      config && config->get("application.homepage", homepage) && !homepage.isEmpty();
  if (haveHomepage) {
    char *path = ZVSubString(homepage).getCString();
    if (!path)
      return false;
    url = ZVUrl::createFromPath(path);
    ZVSubString::freeCString(path);
  }
  if (!platform.initialise())
    return fail("Failed to initialise.\n");
  if (createInitialView) {
    ZVAppView *view = createView(platform, width, height, url);
    if (!view)
      return fail("Failed to create initial view.\n");
    ZVPlatformView *platformView = view->getPlatformView();
    if (!platformView || !platformView->show())
      return fail("Failed to show initial view.\n");
    if (haveHomepage && !view->load(url))
      return fail("Error initialising with document.\n");
    ZVApp *app = view->getApp();
    if (!app || !app->handleArguments(argc, argv))
      return false;
  }
  return platform.runMessageLoop();
}

}  // namespace zorva
