// The platform object's defaults, its singleton, logging, the user agent,
// the file-name helpers and the start-up and shut-down of the shared
// services.  See ZVPlatform.h for the protocol.
#include "platform/ZVPlatform.h"

#include "core/ZVAncestorPaths.h"
#include "core/ZVConfigDB.h"
#include "core/ZVFormatter.h"
#include "graphics/ZVGFilterFactory.h"
#include "net/ZVHttpAuthDB.h"
#include "net/ZVHttpCookieDB.h"
#include "net/ZVHttpManager.h"
#include "platform/ZVApp.h"
#include "platform/ZVAppView.h"
#include "platform/ZVTimer.h"
#include "platform/location/ZVLocationServer.h"
#include "platform/plugins/ZVPluginLibraryRegistry.h"
#include "platform/plugins/ZVPluginManager.h"
#include "platform/sql/ZVSQLManager.h"
#include "text_image/fonts/ZVFontManager.h"
#include "text_image/fonts/ZVGlyphCache.h"

#include <cstring>

namespace zorva {

namespace {

ZVPlatform *gInstance = nullptr;

// prettyPrint's text buffer; main thread only.
char gPrettyBuffer[1024];

// Fixed when the library is built.
const char kVersion[] = "0.1.0.0";
const char kBuildNumber[] = "1";
const char kBuildDate[] = "Dec 26 2026";  // month, day, year
const char kUserAgentTemplate[] = "Zorva v%e (%d) r%b";

// Expands the user-agent template: %e version, %d build date, %b build
// number, %% a '%'; '%' with any other byte writes nothing, and a '%' as the
// last byte is kept.  Writes into `out` when it is given and answers the
// length of the expansion either way.
uint32_t expandUserAgent(const char *t, uint32_t n, char *out) {
  uint32_t length = 0;
  auto put = [&](const char *p, uint32_t count) {
    if (out)
      std::memcpy(out + length, p, count);
    length += count;
  };
  uint32_t i = 0;
  while (i < n) {
    const void *hit = std::memchr(t + i, '%', n - i);
    uint32_t at = hit ? static_cast<uint32_t>(static_cast<const char *>(hit) - t) : n;
    if (at + 1 >= n) {  // no '%', or it is the last byte
      put(t + i, n - i);
      break;
    }
    put(t + i, at - i);
    switch (t[at + 1]) {
    case 'e': put(kVersion, sizeof kVersion - 1); break;
    case 'd': put(kBuildDate, sizeof kBuildDate - 1); break;
    case 'b': put(kBuildNumber, sizeof kBuildNumber - 1); break;
    case '%': put("%", 1); break;
    default: break;
    }
    i = at + 2;
  }
  return length;
}

}  // namespace

// --- ZVPlatformPublic ------------------------------------------------------

void ZVPlatformPublic::print(LogType, const char *, va_list) {}

bool ZVPlatformPublic::canPlayType(const ZVString &) { return false; }

char ZVPlatformPublic::getPathSeparator() { return '/'; }

ZVString ZVPlatformPublic::toPlatformPath(const ZVString &path) { return path; }

ZVString ZVPlatformPublic::basename(const ZVString &path) {
  int at = ZVSubString(path).getLastIndexOf(getPathSeparator());
  if (at < 0)
    return path;
  const unsigned int start = static_cast<unsigned int>(at) + 1;
  return ZVString(path.getChars() + start, static_cast<int>(path.getLength() - start));
}

ZVString ZVPlatformPublic::dirname(const ZVString &path) {
  const int n = static_cast<int>(path.getLength()) -
                static_cast<int>(basename(path).getLength()) - 1;
  if (n < 1)
    return ZVString();
  return ZVString(path.getChars(), n);
}

void ZVPlatformPublic::getScreenInfo(ZVPlatformView *, ZVScreenInfo &) {}

ZVPlatformPublic *ZVPlatformPublic::instance() { return gInstance; }

void ZVPlatformPublic::print(LogType level, const char *format, ...) {
  va_list args;
  va_start(args, format);
  print(level, format, args);
  va_end(args);
}

// --- ZVPlatform: life ------------------------------------------------------

ZVPlatform::ZVPlatform()
    : m_proxyManager(nullptr),
      m_userAgent(nullptr),
      m_authDB(nullptr),
      m_cookieDB(nullptr),
      m_glyphCache(nullptr),
      m_httpManager(nullptr),
      m_sQLManager(nullptr),
      m_reservedList(nullptr),
      m_libraryLoader(nullptr),
      m_locationServer(nullptr),
      m_filterFactory(nullptr),
      m_reservedHolder(nullptr),
      verbose(false),
      m_systemMemoryUse(0),
      m_videoMemoryUse(0) {
  gInstance = this;
}

ZVPlatform::~ZVPlatform() {
  ZVString::freeCString(m_userAgent);
  m_fontManagers.clear();
  m_secondArray.clear();
  // instance() never dangles; a newer platform object stays registered.
  if (gInstance == this)
    gInstance = nullptr;
}

ZVPlatform *ZVPlatform::instance() { return gInstance; }

// --- ZVPlatform: defaults of the public face -----------------------------

const char *ZVPlatform::getUserAgent() {
  if (m_userAgent)
    return m_userAgent;
  ZVString configured;
  ZVConfigDB *config = ZVConfigDB::instance();
  const bool haveKey = config && config->get("svg.network.useragent", configured);
  const char *t = haveKey ? configured.getChars() : kUserAgentTemplate;
  const uint32_t n = haveKey ? configured.getLength() : sizeof kUserAgentTemplate - 1;
  const uint32_t length = expandUserAgent(t, n, nullptr);
  char *text = static_cast<char *>(zvmalloc(length + 1));
  if (!text)
    return nullptr;
  expandUserAgent(t, n, text);
  text[length] = '\0';
  m_userAgent = text;
  return m_userAgent;
}

ZVProxyManager *ZVPlatform::getProxyManager() { return m_proxyManager; }

ZVLocationServer *ZVPlatform::getLocationServer() { return m_locationServer; }

bool ZVPlatform::makeDirectories(const ZVString &path) {
  const unsigned int length = path.getLength();
  if (length == 0)
    return true;
  const char sep = getPathSeparator();
  ZVString dir = path;
  if (path[length - 1] != sep) {
    dir = path + sep;
    if (dir.getLength() != length + 1)
      return false;  // out of memory: nothing was asked for
  }
  // Each ancestor is asked for as a view of the path: nothing is allocated
  // per level, however deep the path.
  m_makesNoDirectories = false;
  const ZVSubString view(dir);
  for (unsigned int end = zv_nextAncestorEnd(view, sep, 0); end != 0;
       end = zv_nextAncestorEnd(view, sep, end))
    makeDirectory(ZVSubString(view.data, end));
  return !m_makesNoDirectories;
}

bool ZVPlatform::fileExists(const ZVString &path) {
  uint64_t size = 0;
  return getFileSize(ZVSubString(path), size);
}

// --- ZVPlatform: defaults of the platform operations ---------------------

ZVPixMap *ZVPlatform::createAcceleratedPixMap(uint32_t width, uint32_t height,
                                              uint32_t bitsPerPixel) {
  return createPixMap(width, height, bitsPerPixel);
}

ZVPluginManagerInterface *ZVPlatform::getPluginManager() { return nullptr; }

ZVPluginManagerInterface *ZVPlatform::getMadePluginManager() { return nullptr; }
bool ZVPlatform::reservedQuery1() { return false; }
bool ZVPlatform::reservedQuery2() { return false; }
ZVPluginLibraryRegistry *ZVPlatform::createLibraryLoader() { return nullptr; }
bool ZVPlatform::getSystemColours(const ZVNamedColour *&, uint32_t &) { return false; }
bool ZVPlatform::reservedQuery3() { return false; }

bool ZVPlatform::readFile(const ZVSubString &, ZVFlexAnchor<char, ZVMallocFlexImplementor> &) {
  return false;
}

bool ZVPlatform::writeFile(const ZVSubString &, const void *, uint32_t) { return false; }
bool ZVPlatform::getFileSize(const ZVSubString &, uint64_t &) { return false; }
void ZVPlatform::scanDirectories(const ZVSubString &, ZVDirectoryScanListener &) {}
bool ZVPlatform::deleteFile(const ZVSubString &) { return false; }
bool ZVPlatform::makeDirectory(const ZVSubString &) {
  m_makesNoDirectories = true;
  return false;
}
bool ZVPlatform::reservedQuery4() { return false; }
int ZVPlatform::reservedValue() { return -1; }
bool ZVPlatform::reservedQuery5() { return false; }
bool ZVPlatform::reservedQuery6() { return false; }
void ZVPlatform::reservedAction1() {}
bool ZVPlatform::reservedQuery7() { return false; }
bool ZVPlatform::reservedQuery8() { return false; }
bool ZVPlatform::reservedQuery9() { return false; }
bool ZVPlatform::reservedQuery10() { return false; }
bool ZVPlatform::reservedQuery11() { return false; }
void ZVPlatform::reservedAction2() {}
bool ZVPlatform::reservedQuery12() { return false; }
uint64_t ZVPlatform::getTime64() { return 0; }
void ZVPlatform::reservedAction3() {}
void ZVPlatform::reservedAction4() {}
ZVString ZVPlatform::pathToUrlString(const char *) { return ZVString(); }

// --- ZVPlatform: logging and version ---------------------------------------

void ZVPlatform::prettyPrint(LogType level, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const unsigned int n = zv_vsnprintf(gPrettyBuffer, sizeof gPrettyBuffer - 1, format, args);
  va_end(args);
  gPrettyBuffer[n] = '\0';
  if (gInstance)
    gInstance->ZVPlatformPublic::print(level, "%s", gPrettyBuffer);
}

const char *ZVPlatform::getVersion() { return kVersion; }
const char *ZVPlatform::getBuildNumber() { return kBuildNumber; }

// --- ZVPlatform: shared services -------------------------------------------

bool ZVPlatform::initialiseGlobals() {
  // In this order, each stored as soon as it is made, so that what was
  // made stays for finalise when a later one is missing; a second call
  // makes only what is missing.  The services read their keys from the
  // configuration store: without one (no memory to make it) they would
  // start unconfigured.
  if (!ZVConfigDB::instance())
    return false;
  if (!m_glyphCache)
    m_glyphCache = new ZVGlyphCache();
  // A store that ran out of memory while it was made is made again.
  if (m_cookieDB && !m_cookieDB->isReady()) {
    delete m_cookieDB;
    m_cookieDB = nullptr;
  }
  if (!m_cookieDB)
    m_cookieDB = new ZVHttpCookieDB();  // loads its file
  if (m_authDB && !m_authDB->isReady()) {
    delete m_authDB;
    m_authDB = nullptr;
  }
  if (!m_authDB)
    m_authDB = new ZVHttpAuthDB();  // loads its file
  if (!m_httpManager)
    m_httpManager = new ZVHttpManager(this);
  if (!m_reservedHolder) {
    m_reservedHolder = static_cast<uint32_t *>(zvmalloc(sizeof *m_reservedHolder));
    if (m_reservedHolder)
      *m_reservedHolder = 0;
  }
  if (!m_reservedList)
    m_reservedList = new ZVArray<int, 8>();
  if (!m_locationServer) {
    m_locationServer = new ZVLocationServer();
    // A server that could not make its dispatcher would answer nothing.
    if (m_locationServer && !m_locationServer->isUsable()) {
      delete m_locationServer;
      m_locationServer = nullptr;
    }
  }
  if (!m_filterFactory)
    m_filterFactory = new ZVGFilterFactory();
  if (!m_glyphCache || !m_cookieDB || !m_cookieDB->isReady() || !m_authDB ||
      !m_authDB->isReady() || !m_httpManager || !m_reservedHolder || !m_reservedList ||
      !m_locationServer || !m_filterFactory)
    return false;
  if (!m_sQLManager)
    m_sQLManager = new ZVSQLManager();
  if (!m_sQLManager)
    return false;
  // A second start-up keeps the loader it has.
  if (!m_libraryLoader)
    m_libraryLoader = createLibraryLoader();
  return true;
}

bool ZVPlatform::addFontManager(ZVFontManager *manager) {
  if (!manager)
    return false;
  if (m_fontManagers.append(manager))
    return true;
  // Owned from the call on: what the list cannot keep is not left to leak.
  delete manager;
  return false;
}

void ZVPlatform::finalise() {
  // In this order, clearing each pointer once its object is gone:
  ZVApp::deleteAllApps();  // 1: with their views and platform views
  for (unsigned int i = m_fontManagers.getCount(); i-- > 0;) {  // 2
    delete m_fontManagers[i];
    m_fontManagers.removeAt(i);
  }
  // 3 and 4: the plug-in manager (also one the host made that nothing
  // used), then the library loader.  A module an instance still uses would
  // be deleted under it: then both are left as they are.
  ZVPluginManagerInterface *plugins = ZVPluginManagerInterface::existingInstance();
  if (!plugins)
    plugins = getMadePluginManager();
  if (plugins && static_cast<ZVPluginManager *>(plugins)->hasModulesInUse()) {
    print(LOG_ERROR, "Plug-in instances still exist at shut-down\n");
  } else {
    delete plugins;
    delete m_libraryLoader;
    m_libraryLoader = nullptr;
  }
  delete m_sQLManager;  // 5
  m_sQLManager = nullptr;
  delete m_filterFactory;  // 6
  m_filterFactory = nullptr;
  delete m_locationServer;  // 7
  m_locationServer = nullptr;
  delete m_reservedList;  // 8
  m_reservedList = nullptr;
  zvfree(m_reservedHolder);  // 9
  m_reservedHolder = nullptr;
  delete m_httpManager;  // 10: its idle connections; live requests are detached
  m_httpManager = nullptr;
  delete m_authDB;  // 11: its destructor saves its file
  m_authDB = nullptr;
  delete m_cookieDB;  // 12: its destructor saves its file
  m_cookieDB = nullptr;
  delete m_glyphCache;  // 13
  m_glyphCache = nullptr;
  //  14. the configuration store: a later ZVConfigDB::instance() makes a
  //      new, empty one.
  ZVConfigDB::destroyInstance();
}

// --- ZVPlatform: memory trackers -------------------------------------------

uint32_t ZVPlatform::trackerGetMemoryUse(TrackerMemoryType type) const {
  switch (type) {
  case TRACKER_SYSTEM: return m_systemMemoryUse;
  case TRACKER_VIDEO: return m_videoMemoryUse;
  }
  return 0;
}

void ZVPlatform::trackerAdd(TrackerMemoryType type, uint32_t bytes) {
  if (type == TRACKER_SYSTEM)
    m_systemMemoryUse += bytes;
  else if (type == TRACKER_VIDEO)
    m_videoMemoryUse += bytes;
}

void ZVPlatform::trackerRemove(TrackerMemoryType type, uint32_t bytes) {
  if (type == TRACKER_SYSTEM)
    m_systemMemoryUse -= bytes;
  else if (type == TRACKER_VIDEO)
    m_videoMemoryUse -= bytes;
}

// --- ZVPlatform: the main loop's pass ---------------------------------------

void ZVPlatform::runTimersAndUpdateViews() {
  ZVTimer::runDueTimers();
  updateAllAppViews();
}

void ZVPlatform::updateAllAppViews() {
  // An update may delete views: each index is checked against the list as
  // it is then.
  const ZVArray<ZVAppView *, 1> &views = ZVApp::getAllAppViews();
  for (unsigned int i = views.getCount(); i-- > 0;)
    if (i < views.getCount())
      views[i]->update();
}

}  // namespace zorva
