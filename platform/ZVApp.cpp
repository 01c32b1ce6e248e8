// The application and view registries, view creation and deletion.  See
// ZVApp.h; the start-up sequence is in ZVAppRun.cpp.
#include "platform/ZVApp.h"

#include "platform/ZVAppView.h"
#include "platform/ZVPlatformView.h"
#include "platform/ZVRedrawList.h"

namespace zorva {

namespace {

// Made on first use, so that applications constructed by other static
// initialisers find them; their storage is freed at exit.
ZVArray<ZVApp *, 1> &apps() {
  static ZVArray<ZVApp *, 1> registry;
  return registry;
}

ZVArray<ZVAppView *, 1> &allViews() {
  static ZVArray<ZVAppView *, 1> registry;
  return registry;
}

}  // namespace

ZVApp::ZVApp() { apps().append(this); }

ZVApp::~ZVApp() {
  apps().remove(this);
  m_views.clear();
}

bool ZVApp::handleArguments(int, const char *const *) { return true; }

void ZVApp::deleteView(ZVAppView *view) {
  m_views.remove(view);
  allViews().remove(view);
  delete view;
}

void ZVApp::deleteUnlistedView(ZVAppView *view) {
  allViews().remove(view);
  delete view;
}

void ZVApp::deleteViews() {
  while (!m_views.isEmpty())
    deleteView(m_views[0]);
}

const ZVArray<ZVAppView *, 1> &ZVApp::getAllAppViews() { return allViews(); }
const ZVArray<ZVApp *, 1> &ZVApp::getAllApps() { return apps(); }

ZVApp *ZVApp::getAppForFile(const ZVString &path) {
  const ZVArray<ZVApp *, 1> &all = apps();
  for (unsigned int i = 0; i < all.getCount(); ++i)
    if (all[i]->handlesFile(ZVSubString(path)))
      return all[i];
  return all.isEmpty() ? nullptr : all[0];
}

ZVAppView *ZVApp::createView(ZVApp &app, ZVPlatformView &platformView) {
  ZVAppView *view = app.createAppView(platformView);
  if (!view)
    return nullptr;
  bool listed = false;
  if (view->initialise() && app.m_views.append(view)) {
    listed = allViews().append(view);
    if (!listed)
      app.m_views.remove(view);
  }
  if (!listed) {
    // Never bound, so deleting it leaves the platform view as it was.
    app.deleteView(view);
    return nullptr;
  }
  // The platform view now belongs to the view shown in it.
  ZVAppView *previous = platformView.getAppView();
  if (previous && previous != view)
    previous->m_ownsPlatformView = false;
  view->m_ownsPlatformView = true;
  platformView.setAppView(view);
  if (ZVRedrawList *list = view->getRedrawList())
    list->setPixMap(platformView.getPixMap());
  return view;
}

void ZVApp::deleteAllApps() {
  ZVArray<ZVApp *, 1> &all = apps();
  while (!all.isEmpty())
    delete all[0];
}

}  // namespace zorva
