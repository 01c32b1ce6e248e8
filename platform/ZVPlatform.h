// The platform object: the one object of the process through which every
// part of the library reaches the operating system (clock, pixmaps, files,
// logging, views, the event loop) and the shared services it owns.
//
// ZVPlatform is abstract.  A platform layer derives from it and supplies the
// operations that differ by operating system; the ones without a default are
// pure virtual here (the clock in 10 ms ticks, the millisecond clock, pixmap
// creation, initialise, platform-view creation and the event loop).
// ZVPlatformPublic is its public face: the first group of operations below
// belongs to it, and ZVPlatformPublic::instance() is the same object as
// ZVPlatform::instance().
//
// Protocol (the host's start-up and shut-down order):
//   1. construct the platform layer's object: it becomes instance();
//   2. load the configuration (ZVConfigDB::instance()->loadConfigFile);
//   3. initialiseGlobals(), which creates the shared services;
//   4. addFontManager() for each font manager;
//   5. construct the applications and start them (ZVApp::run: initialise,
//      createPlatformView, runMessageLoop);
//   6. finalise(), which deletes the applications (with their views), the
//      services and the configuration store;
//   7. delete the platform object: instance() becomes null again.
// The object owns its services and font managers; it does not own the proxy
// manager or a location server installed by the platform layer.
//
// Units: getTime counts 10 ms ticks in 32 bits (it wraps); getTimeMs counts
// milliseconds; the memory trackers count bytes.
//
// Main thread only, the prettyPrint buffer included: other threads must not
// log through it.  The exceptions: instance() and the service getters are
// plain reads of pointers that change only at start-up and shut-down, so any
// thread may call them between initialiseGlobals and finalise; of the
// services, only the SQL manager may then be used from another thread (it
// locks itself).  The callback queue is the way back to the main thread.
//
// Note for subclasses: the layer's print(LogType, const char *, va_list)
// hides the variadic ZVPlatformPublic::print; add
// `using ZVPlatformPublic::print;` to keep both visible.
#ifndef ZV_PLATFORM_ZVPLATFORM_H
#define ZV_PLATFORM_ZVPLATFORM_H

#include "core/ZVArray.h"
#include "core/ZVFlexAnchor.h"
#include "core/ZVMemory.h"
#include "core/ZVRect.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"

#include <cstdarg>
#include <cstdint>

namespace zorva {

class ZVFontManager;
class ZVGFilterFactory;
class ZVGlyphCache;
class ZVHttpAuthDB;
class ZVHttpCookieDB;
class ZVHttpManager;
class ZVLocationServer;
class ZVPixMap;
class ZVPlatformView;
class ZVPluginLibraryRegistry;
class ZVPluginManagerInterface;
class ZVProxyManager;
class ZVSQLManager;

// Log levels, passed through to the platform's print operation unchanged.
// Errors are always printed; progress lines only when `verbose` is set, which
// their callers test first.
enum LogType {
  LOG_ERROR = 1,
  LOG_PROGRESS = 2,
};

// What getScreenInfo fills for a view.
struct ZVScreenInfo {
  ZVRect<int> monitor;   // the monitor's rectangle [pixels]
  ZVRect<int> workArea;  // the work area inside it [pixels]
  uint32_t colourDepth;  // [bits per pixel]
  uint16_t dpi;          // [dots per inch]
};

// One row of a colour-name table, sorted by name as ZVSubString::compare
// orders them.
struct ZVNamedColour {
  const char *name;
  uint32_t colour;  // 0xAARRGGBB
};

// Told about each file the platform's directory scan finds.
class ZVDirectoryScanListener {
public:
  virtual ~ZVDirectoryScanListener() {}
  virtual void onFileFound(const ZVSubString &directory, const ZVSubString &path) = 0;
};

class ZVPlatformPublic {
public:
  ZV_MEMORY_OPERATORS

  virtual ~ZVPlatformPublic() {}

  // Writes one message; the format follows the platform's own formatter (the
  // C library's on Windows CE).  The level is informative only.
  virtual void print(LogType level, const char *format, va_list args);
  virtual const char *getUserAgent() = 0;
  virtual ZVProxyManager *getProxyManager() = 0;
  virtual ZVLocationServer *getLocationServer() = 0;
  // The clock [10 ms ticks], wrapping at 32 bits.
  virtual uint32_t getTime() = 0;
  virtual bool canPlayType(const ZVString &mimeType);
  virtual char getPathSeparator();
  virtual bool makeDirectories(const ZVString &path) = 0;
  virtual bool fileExists(const ZVString &path) = 0;
  virtual ZVString toPlatformPath(const ZVString &path);
  // The text after the last path separator (empty when it is last), or the
  // whole path when there is none.
  virtual ZVString basename(const ZVString &path);
  // The path without its basename and the separator before it; empty when
  // that leaves nothing ('/a' and 'a' give the empty string).
  virtual ZVString dirname(const ZVString &path);
  virtual void getScreenInfo(ZVPlatformView *view, ZVScreenInfo &info);

  static ZVPlatformPublic *instance();
  // Hands the level, format and arguments to the virtual print.
  void print(LogType level, const char *format, ...);
};

class ZVPlatform : public ZVPlatformPublic {
public:
  enum TrackerMemoryType {
    TRACKER_SYSTEM = 0,  // pixmap memory in system RAM
    TRACKER_VIDEO = 1,   // pixmap memory in video RAM
  };

  ZVPlatform();
  // Frees what the object itself holds (user agent, arrays, name) and clears
  // instance(); deletes no service (finalise does).
  ~ZVPlatform() override;
  ZVPlatform(const ZVPlatform &) = delete;
  ZVPlatform &operator=(const ZVPlatform &) = delete;

  using ZVPlatformPublic::print;

  // --- Operations of ZVPlatformPublic given their defaults here ---------
  // Built once from "svg.network.useragent" (or the built-in template) and
  // cached: later calls answer the same pointer.  Null only when memory ran
  // out, and then the next call tries again.
  const char *getUserAgent() override;
  ZVProxyManager *getProxyManager() override;
  ZVLocationServer *getLocationServer() override;
  // Asks makeDirectory for every ancestor of the path, shortest first,
  // ignoring each answer (existing directories are normal).  False when the
  // default makeDirectory was reached (this platform makes no directories)
  // or memory ran out.
  bool makeDirectories(const ZVString &path) override;
  bool fileExists(const ZVString &path) override;

  // --- Operations of the platform object, in table order ------------------
  // Null on failure.
  virtual ZVPixMap *createPixMap(uint32_t width, uint32_t height, uint32_t bitsPerPixel) = 0;
  // A pixmap in video memory where the platform has one; by default a plain
  // one.
  virtual ZVPixMap *createAcceleratedPixMap(uint32_t width, uint32_t height,
                                            uint32_t bitsPerPixel);
  // The plug-in manager, made on the first call; null by default.
  virtual ZVPluginManagerInterface *getPluginManager();
  // The manager the platform made, without making one (finalise deletes a
  // manager the host made that nothing used); null by default.
  virtual ZVPluginManagerInterface *getMadePluginManager();
  virtual bool reservedQuery1();
  virtual bool reservedQuery2();
  virtual ZVPluginLibraryRegistry *createLibraryLoader();
  // On true, `table` and `count` replace the built-in system colours of the
  // colour-name parser.
  virtual bool getSystemColours(const ZVNamedColour *&table, uint32_t &count);
  virtual bool reservedQuery3();
  virtual bool readFile(const ZVSubString &path,
                        ZVFlexAnchor<char, ZVMallocFlexImplementor> &data);
  virtual bool writeFile(const ZVSubString &path, const void *data, uint32_t size);
  virtual bool getFileSize(const ZVSubString &path, uint64_t &size);
  // `directories` is a ';'-separated list.
  virtual void scanDirectories(const ZVSubString &directories,
                               ZVDirectoryScanListener &listener);
  virtual bool deleteFile(const ZVSubString &path);
  virtual bool makeDirectory(const ZVSubString &path);
  virtual bool reservedQuery4();
  virtual int reservedValue();
  virtual bool reservedQuery5();
  virtual bool reservedQuery6();
  virtual void reservedAction1();
  virtual bool reservedQuery7();
  virtual bool reservedQuery8();
  virtual bool reservedQuery9();
  virtual bool reservedQuery10();
  virtual bool reservedQuery11();
  virtual void reservedAction2();
  virtual bool reservedQuery12();
  // Wall-clock time; 0 when the platform has none.
  virtual uint64_t getTime64();
  virtual uint64_t getTimeMs() = 0;
  virtual void reservedAction3();
  virtual void reservedAction4();
  virtual bool initialise() = 0;
  virtual ZVPlatformView *createPlatformView(uint32_t width, uint32_t height) = 0;
  virtual bool runMessageLoop() = 0;
  // The file: URL text of a local path (ZVUrl::createFromPath asks it);
  // the empty string when the path cannot be converted, and by default.
  virtual ZVString pathToUrlString(const char *path);

  // --- Non-virtual members ------------------------------------------------
  static ZVPlatform *instance();

  // Formats with zv_vsnprintf into one process-wide 1024-byte buffer (text
  // cut at 1023 bytes, always terminated) and prints it.
  static void prettyPrint(LogType level, const char *format, ...);

  static const char *getVersion();
  static const char *getBuildNumber();

  // Start-up, for the host's own start-up code only: creates the shared
  // services; false when one is missing (what was made stays for finalise).
  bool initialiseGlobals();
  // Takes ownership of the font manager; false for none, or when the list
  // could not hold it for want of memory (it has then been deleted).
  bool addFontManager(ZVFontManager *manager);
  // Deletes every application (ZVApp::deleteAllApps), then the services in
  // the reverse of their dependencies, clearing each pointer, and last the
  // configuration store.
  void finalise();

  // Bytes in use of the type; 0 for any other type.
  uint32_t trackerGetMemoryUse(TrackerMemoryType type) const;
  void trackerAdd(TrackerMemoryType type, uint32_t bytes);
  void trackerRemove(TrackerMemoryType type, uint32_t bytes);

  // One timer pass, then every application view is updated (last first).
  static void runTimersAndUpdateViews();
  // Updates every application view, last first; a view an update deletes
  // is skipped, not touched.
  static void updateAllAppViews();

  // The shared services, null until initialiseGlobals made them.
  ZVHttpAuthDB *getAuthDB() const { return m_authDB; }
  ZVHttpCookieDB *getCookieDB() const { return m_cookieDB; }
  ZVGlyphCache *getGlyphCache() const { return m_glyphCache; }
  ZVHttpManager *getHttpManager() const { return m_httpManager; }
  ZVSQLManager *getSQLManager() const { return m_sQLManager; }
  ZVPluginLibraryRegistry *getLibraryLoader() const { return m_libraryLoader; }
  ZVGFilterFactory *getFilterFactory() const { return m_filterFactory; }

protected:
  // Set by the platform layer's initialise ("WinCE" on Windows CE).
  ZVString m_platformName;
  // Installed by the platform layer; not owned.
  ZVProxyManager *m_proxyManager;

private:
  char *m_userAgent;
  ZVArray<ZVFontManager *, 1> m_fontManagers;
  ZVArray<void *, 1> m_secondArray;  // never filled
  ZVHttpAuthDB *m_authDB;
  ZVHttpCookieDB *m_cookieDB;
  ZVGlyphCache *m_glyphCache;
  ZVHttpManager *m_httpManager;
  ZVSQLManager *m_sQLManager;
  ZVArray<int, 8> *m_reservedList;  // made empty, never read
  ZVPluginLibraryRegistry *m_libraryLoader;
  ZVLocationServer *m_locationServer;
  ZVGFilterFactory *m_filterFactory;
  uint32_t *m_reservedHolder;  // holds 0, never read

public:
  // Set by the host: level-2 messages are printed only when it is set.
  bool verbose;

private:
  uint32_t m_systemMemoryUse;  // [bytes]
  uint32_t m_videoMemoryUse;   // [bytes]
  // Set by the default makeDirectory, which makes nothing: tells
  // makeDirectories that its directories were not made, where any other
  // layer's false may mean a directory that exists already.
  bool m_makesNoDirectories = false;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_ZVPLATFORM_H
