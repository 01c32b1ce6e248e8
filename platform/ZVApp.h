// Applications: the kinds of document the host handles, their views, and
// the program's start (run).
//
// The host derives one class from ZVApp per application kind; constructing
// one registers it, in construction order, and destroying it unregisters
// it.  Two process-wide registries (main thread only, not locked) hold all
// applications and all application views in creation order; the first view
// is the main view, whose window receives the platform's posted messages.
//
// Ownership: an application owns its views (deleteView deletes them; a
// subclass's destructor calls deleteViews, since ~ZVApp deletes none), and
// an application view owns its platform view once createView has bound them
// (see ZVPlatformView.h).  ZVPlatform::finalise deletes every application
// (deleteAllApps).  An application whose registration failed for want of
// memory is not in the registry: the host deletes it itself.
//
// Start-up (run): the settings "application.geometry" ("[width]x[height]",
// 720x576 by default, each side at least 100) and "application.homepage"
// (a URL or a local path), the platform's initialise, the first view, the
// home page, the command line, then the platform's event loop.  Every
// failure before the loop prints its message at log level 1 and answers
// false; what was made stays for ZVPlatform::finalise.
#ifndef ZV_PLATFORM_ZVAPP_H
#define ZV_PLATFORM_ZVAPP_H

#include "core/ZVArray.h"
#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"

#include <cstdint>

namespace zorva {

class ZVAppView;
class ZVPlatform;
class ZVPlatformView;
class ZVUrl;

class ZVApp {
public:
  ZV_MEMORY_OPERATORS

  ZVApp();
  // Unregisters the application and frees its view list; deletes no view.
  virtual ~ZVApp();
  ZVApp(const ZVApp &) = delete;
  ZVApp &operator=(const ZVApp &) = delete;

  // --- operations, in table order ------------------------------------------
  virtual void hostOperation() {}
  // A new view of this application for the platform view; null on failure.
  virtual ZVAppView *createAppView(ZVPlatformView &platformView) = 0;
  // The command line; false makes run answer false.  Default true.
  virtual bool handleArguments(int argc, const char *const *argv);
  // Removes the view from this application's list and from the list of all
  // views (its last occurrence in each), then deletes it; a null view is
  // only removed.
  virtual void deleteView(ZVAppView *view);
  // Whether this application shows the file at path.
  virtual bool handlesFile(const ZVSubString &path) = 0;

  // --- the registries -------------------------------------------------------
  static const ZVArray<ZVAppView *, 1> &getAllAppViews();
  static const ZVArray<ZVApp *, 1> &getAllApps();
  const ZVArray<ZVAppView *, 1> &getViews() const { return m_views; }

  // The first registered application that handles the path, else the first
  // registered one; null when none is registered.
  static ZVApp *getAppForFile(const ZVString &path);

  // A view of the application for the platform view: createAppView, then
  // initialise must answer true, then the view is registered, bound to the
  // platform view (which it owns from then on) and its redraw list pointed
  // at the pixmap.  Null when any step fails; the view made is then
  // deleted and the caller keeps the platform view.
  static ZVAppView *createView(ZVApp &app, ZVPlatformView &platformView);
  // A platform view of the size from the platform, and a view of the
  // application that handles the URL's path; null when no application is
  // registered or a step fails (the platform view made is deleted then).
  static ZVAppView *createView(ZVPlatform &platform, uint32_t width, uint32_t height,
                               const ZVUrl &url);

  // The program's start; see the top of this file.  Answers the event
  // loop's result, or false when a step before it failed.
  static bool run(ZVPlatform &platform, int argc, const char *const *argv,
                  bool createInitialView);

  // Deletes the first registered application until none is left.
  static void deleteAllApps();

protected:
  // For subclass destructors: deletes this application's views, first first.
  void deleteViews();

private:
  friend class ZVPlatformView;

  // A view without an application: out of the list of all views, deleted.
  static void deleteUnlistedView(ZVAppView *view);

  ZVArray<ZVAppView *, 1> m_views;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_ZVAPP_H
