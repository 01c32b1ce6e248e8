// zvcesystem: one host that uses every service of the library, on the
// Windows CE platform object over the stand-in operating system.
//
//   zvcesystem [--embedded] [--pieces FOLDER] [screen.png]
//
// Before the library starts, the host starts a local HTTPS server: nginx on
// 127.0.0.1, with a certificate authority made afresh in a temporary folder
// (the library trusts it through "ssl.cafile").  nginx serves a PNG and a
// JPEG, a small text file, a file behind Digest authentication, a location
// that sets a cookie and one that echoes the cookie it is sent back.
//
// Then the documented start-up: the platform object (owner mode, or
// embedded mode with --embedded), the configuration file, initialiseGlobals,
// the font manager, the proxy and plug-in managers, the application, and
// ZVApp::run.  The application view, once it is up:
//   - fetches the two images through ZVGImage and, one after another, the
//     cookie, its echo, the text and the Digest-protected file through
//     ZVFetcherPublic, all over HTTPS; the Digest challenge is answered from
//     a credential stored in the authentication store before the fetch;
//   - counts this visit in a database through the SQL manager
//     (zvcesystem.db in the working directory: one more each run);
//   - asks the location server, which answers from "geolocation.preset";
//   - loads the test plug-in (zvcesystem-plugins/ beside the program) into
//     a window inside the view and streams the text file to it;
//   - plays a simulated video (the stand-in's filter graph) in another.
// It paints everything through the drawing context and its redraw list, a
// panel ("piece") at a time: each piece repaints its own rectangle when its
// service answers.  When every service has answered (or after 20 seconds)
// the host does what a person would, through the stand-in's input queue: it
// types "zv" and taps the shapes; then it writes the screen to
// zvcesystem-screen.png (or the path given), prints one line per service,
// and closes the window.  In owner mode that ends the library's loop and
// ZVApp::run returns; in embedded mode ZVApp::run returned at once and the
// host's own loop runs until the host quits it.  Then finalise and the
// platform object's deletion; the server goes last.
//
// --pieces FOLDER also draws each piece on its own, into a pixmap of its
// size, and writes it as FOLDER/<piece>.png, with FOLDER/pieces.txt listing
// each piece's rectangle on the screen and the video window's rectangle and
// frame: a test compares them with the screen.
//
// Everything runs on the main thread but the socket-event thread and the
// server, so the steps happen in the same order each run.  Exits 0 when
// every service did its part, 1 otherwise (nginx or openssl missing, a
// service failed or did not answer in time).
#include <windows.h>
#include <zvce/test.h>

#include "core/ZVConfigDB.h"
#include "examples/ZVCEScreen.h"
#include "examples/ZVHeadlessHost.h"
#include "graphics/ZVGContext.h"
#include "graphics/ZVGGradientF.h"
#include "graphics/ZVGPathF.h"
#include "net/ZVFetcherPublic.h"
#include "net/ZVFetcherReceiver.h"
#include "net/ZVHttpAuthDB.h"
#include "net/ZVProxyManager.h"
#include "net/ZVUrl.h"
#include "platform/ZVApp.h"
#include "platform/ZVAppView.h"
#include "platform/ZVKey.h"
#include "platform/ZVMediaListener.h"
#include "platform/ZVMediaStateNotifier.h"
#include "platform/ZVRedrawList.h"
#include "platform/ZVTimer.h"
#include "platform/ZVVideoPlayer.h"
#include "platform/location/ZVLocationServer.h"
#include "platform/plugins/ZVPluginClient.h"
#include "platform/plugins/ZVPluginInstance.h"
#include "platform/plugins/ZVPluginManager.h"
#include "platform/sql/ZVSQLManager.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TlsTestServers.h"
#include "tests/support/plugins/TestPlugin.h"
#include "text_image/fonts/FreeTypeFM.h"
#include "text_image/images/ZVGImage.h"
#include "text_image/images/ZVGImageReceiver.h"
#include "wince/WinCEPlatform.h"

#include <openssl/evp.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef ZV_SCENE_IMAGES
#define ZV_SCENE_IMAGES "tests/data/images"
#endif
#ifndef ZV_SYSTEM_PLUGINS
#define ZV_SYSTEM_PLUGINS "/usr/local/lib/zvlibrary/plugins"
#endif

using namespace zorva;

namespace {

const int kScreenWidth = 480, kScreenHeight = 272;
const uint32_t kPatience = 2000;  // ticks of 10 ms before the host gives up waiting
const char *const kRealm = "zvcesystem", *const kUser = "visitor", *const kPassword = "open sesame";
const char *const kDatabase = "zvcesystem.db";
const char *const kPreset = "51.4779 -0.0015 46";
const double kPi = 3.14159265358979323846;

bool gEmbedded = false;
const char *gOut = "zvcesystem-screen.png";
const char *gPieces = nullptr;

std::string text(const ZVString &s) {
  return s.isEmpty() ? std::string() : std::string(s.getChars(), s.getLength());
}
ZVString zv(const std::string &s) { return ZVString(s.data(), static_cast<int>(s.size())); }

std::string md5Hex(const std::string &bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  std::string hex;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) == 1)
    for (unsigned int i = 0; i < length; ++i) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", digest[i]);
      hex += pair;
    }
  return hex;
}

std::string readWhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void replace(std::string &in, const std::string &name, const std::string &value) {
  for (size_t at = in.find(name); at != std::string::npos; at = in.find(name, at + value.size()))
    in.replace(at, name.size(), value);
}

// --- the local HTTPS server ------------------------------------------------------

// nginx on 127.0.0.1 with a certificate authority made at start.  The
// Digest location has a fixed nonce and no qop, so the one right answer can
// be computed here: nginx serves the file only to a request that carries
// it, and challenges any other.
class LocalServer {
public:
  bool start() {
    if (!zv_test::NginxServer::available()) {
      m_problem = "nginx is not installed (./scripts/deps.sh installs it)";
      return false;
    }
    if (!m_ca.ok()) {
      m_problem = "the certificate authority could not be made (is openssl installed?)";
      return false;
    }
    const std::string images = ZV_SCENE_IMAGES;
    m_nginx.addFile("images/alpha.png", readWhole(images + "/pngsuite/basn6a08.png"));
    m_nginx.addFile("images/photo.jpeg", readWhole(images + "/go/video-001.jpeg"));
    m_nginx.addFile("notes/hello.txt", "Hello from nginx, over TLS.\n");
    m_nginx.addFile("private/note.txt", "The stored credential opened this.\n");
    m_nginx.addFile("media/clip.mp4", "(the stand-in's filter graph plays this name)\n");
    const std::string nonce =
        md5Hex(std::to_string(getpid()) + ":" + std::to_string(time(nullptr)));
    const std::string ha1 = md5Hex(std::string(kUser) + ":" + kRealm + ":" + kPassword);
    const std::string answer = md5Hex(ha1 + ":" + nonce + ":" + md5Hex("GET:/private/note.txt"));
    m_cookie = "zvvisit=" + nonce.substr(0, 12);
    std::string locations = R"(
    location = /cookie/set {
      default_type text/plain;
      add_header Set-Cookie '@COOKIE@; Path=/; Secure; HttpOnly' always;
      return 200 'cookie set\n';
    }
    location = /cookie/echo { default_type text/plain; return 200 '$http_cookie'; }
    location /private/ {
      if ($http_authorization !~ 'response="@ANSWER@"') {
        add_header WWW-Authenticate 'Digest realm="@REALM@", nonce="@NONCE@", algorithm=MD5' always;
        return 401;
      }
    }
)";
    replace(locations, "@COOKIE@", m_cookie);
    replace(locations, "@ANSWER@", answer);
    replace(locations, "@REALM@", kRealm);
    replace(locations, "@NONCE@", nonce);
    m_nginx.addServerLines(locations);
    m_nginx.useTls(m_ca.path("localhost.pem"), m_ca.path("localhost.key"));
    if (!m_nginx.start()) {
      m_problem = "nginx did not start: " + readWhole(m_nginx.folder() + "/error.log");
      return false;
    }
    return true;
  }
  std::string url(const std::string &path) const { return m_nginx.url(path); }
  unsigned short port() const { return m_nginx.port(); }
  std::string caFile() const { return m_ca.path("root.pem"); }
  const std::string &cookie() const { return m_cookie; }
  const std::string &problem() const { return m_problem; }

private:
  zv_test::TestCa m_ca;
  zv_test::NginxServer m_nginx;
  std::string m_cookie, m_problem;
};

LocalServer *gServer = nullptr;

// --- what the services answered ---------------------------------------------------------

// One fetch through ZVFetcherPublic: its final state, status, body and the
// number of times it started again (an answered challenge, a redirect).
class Fetch : public ZVFetcherReceiver {
public:
  explicit Fetch(const char *path) : path(path) {}
  ~Fetch() override { ZVFetcherPublic::destroy(m_handle); }

  bool start() {
    m_handle = ZVFetcherPublic::create(ZVString("GET"), *this, ZVUrl(zv(gServer->url(path)), true),
                                       ZVString(), ZVString(), ZVString(), true);
    if (m_handle && m_handle->startFetch())
      return true;
    state = 5;
    return false;
  }
  void stateChanged(ZVFetcher *, int s) override;
  bool dataReceived(ZVFetcher *, uint32_t) override { return true; }
  bool headerLine(ZVFetcher *, const ZVString &) override { return true; }
  void restarted() override { ++restarts; }

  bool finished() const { return state == 4 || state == 5; }
  bool succeeded() const { return state == 4 && status == 200; }
  // A fetch still running ends here, unheard.
  void cancel() {
    ZVFetcherPublic::destroy(m_handle);
    m_handle = nullptr;
  }

  const char *path;
  int state = -1, restarts = 0;
  unsigned int status = 0;
  std::string body;

private:
  ZVFetcherPublic *m_handle = nullptr;
};

// The fetches in the order they run: the cookie's echo must follow the
// response that set it.
Fetch gSetCookie("/cookie/set"), gEchoCookie("/cookie/echo"), gNote("/notes/hello.txt"),
    gPrivate("/private/note.txt");
Fetch *const gFetches[] = {&gSetCookie, &gEchoCookie, &gNote, &gPrivate};
const size_t kFetches = sizeof gFetches / sizeof gFetches[0];

// Starts the fetches from the one at `next` until one is under way.
void startFetches(size_t next) {
  while (next < kFetches && !gFetches[next]->start())
    ++next;
}

class Image : public ZVGImageReceiver {
public:
  explicit Image(const char *path) : path(path) {}
  bool open() {
    m_image = ZVGImage::create(*this, ZVUrl(zv(gServer->url(path)), true), false, 0, false, 0);
    return m_image != nullptr;
  }
  void close() {
    if (m_image)
      m_image = m_image->release(*this);
  }
  void imageStateChanged(int s) override;
  ZVPixMap *pixmap() const { return m_image ? m_image->getPixMap() : nullptr; }
  bool finished() const { return state == 0 || state == 2; }

  const char *path;
  int state = -1;  // 0 decoded, 2 failed

private:
  ZVGImage *m_image = nullptr;
};

Image gAlpha("/images/alpha.png"), gPhoto("/images/photo.jpeg");

struct Place : ZVLocationListener {
  void update(const ZVLocation &fix) override;
  void error(LocationError code, const ZVString &) override;
  bool answered = false, found = false;
  double latitude = 0, longitude = 0, altitude = 0;
};
Place gPlace;

struct Visits {
  int count = 0;  // this run's visit, 0 when the database failed
} gVisits;

// The plug-in's side: its client, its instance, and its own record of what
// the host asked of it (the test plug-in's control block).
class PluginClient : public ZVPluginClient {
public:
  NPNetscapeFuncs *getBrowserFuncs() override {
    static NPNetscapeFuncs functions;  // one table: the plug-in keeps it until NP_Shutdown
    fillBrowserFuncs(functions);
    return &functions;
  }
  bool getValue(NPP, NPNVariable, void *, NPError &) override { return false; }
};

struct Plugin {
  PluginClient *client = nullptr;
  ZVPluginInstance *instance = nullptr;
  HMODULE peek = nullptr;  // the host's own reference, to read the control block
  TestPluginControl *control = nullptr;
  std::string name, problem;
  long streamed() const;
  std::vector<std::string> log() const;
} gPlugin;

struct Video : ZVMediaListener {
  void stateChanged(ZVMediaStateNotifier &notifier) override;
  ZVVideoPlayer *player = nullptr;
  bool playing = false, failed = false;
  ZVCE_TEST_GRAPH graph = {};  // as shown when the screen was taken
  // Playing, past its first frame (the stand-in's graph tells).
  bool shown() {
    return playing && zvceTestGraphs() == 1 && zvceTestGraphInfo(0, &graph) && graph.frame > 0;
  }
} gVideo;

struct Input {
  std::string typed;
  int tapX = -1, tapY = -1;
} gInput;

// The families the font managers gave for the two faces asked for.
struct Fonts {
  std::string builtIn, serif;
} gFonts;

// --- the pieces of the screen ------------------------------------------------------------

// Glyphs of an ASCII text, drawn at (x, y) in the font (the family's first
// face of the font managers); the family found is noted in `found`.
void drawText(ZVGContext &c, const ZVString &family, double size, const std::string &line, float x,
              float y, uint32_t colour, std::string &found) {
  ZVFontHandle *font =
      ZVGContext::createFont(family, ZVFontStyleNormal, ZVFontWeight400, ZVFontVariantNormal,
                             ZVFontQualityDefault, size, ZVTransformF());
  if (!font)
    return;
  found = text(font->getFamily());
  std::vector<uint16_t> glyphs;
  for (unsigned char ch : line)
    glyphs.push_back(font->getGlyphIndex(ch == '\n' ? ' ' : ch));
  c.setFillColour(colour);
  c.drawGlyphs(font, ZVTransformF(1, 0, 0, 1, x, y), glyphs.data(), uint32_t(glyphs.size()));
  font->release();
}
void builtIn(ZVGContext &c, double size, const std::string &line, float x, float y,
             uint32_t colour) {
  drawText(c, ZVGContext::getDefaultFontFamily(), size, line, x, y, colour, gFonts.builtIn);
}
void serif(ZVGContext &c, double size, const std::string &line, float x, float y, uint32_t colour) {
  drawText(c, ZVString("DejaVu Serif"), size, line, x, y, colour, gFonts.serif);
}

ZVGPathF polygon(double cx, double cy, double r1, double r2, int corners) {
  ZVGPathF p;
  for (int i = 0; i < corners; ++i) {
    const double a = -kPi / 2 + 2 * kPi * i / corners, r = i & 1 ? r2 : r1;
    const ZVPointF q(float(cx + r * std::cos(a)), float(cy + r * std::sin(a)));
    if (i == 0)
      p.moveTo(q);
    else
      p.lineTo(q);
  }
  p.closePath();
  return p;
}

void fillGradient(ZVGContext &c, const ZVRect<float> &box, bool radial, uint32_t from,
                  uint32_t to) {
  ZVGGradientF *g = ZVGGradientF::create();
  if (!g)
    return;
  g->setRadial(radial);
  const float cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  g->setP0(radial ? cx : box.left, cy);
  g->setP1(radial ? cx : box.right, cy);
  g->setEndRadius((box.right - box.left) / 2);
  for (uint32_t stop = 0; stop < 2; ++stop) {
    const uint32_t rgb = stop ? to : from;
    g->addStop(float(stop), (rgb >> 16 & 255) / 255.0f, (rgb >> 8 & 255) / 255.0f,
               (rgb & 255) / 255.0f, 1);
  }
  c.setFillGradient(g);
  c.fillRect(box, false);
  c.setFillColour(0xFF000000);
  ZVGGradientF::destroy(g);
}

void drawBanner(ZVGContext &c, const ZVRect<int> &r) {
  fillGradient(c, ZVRect<float>(r.left, r.top, r.right, r.bottom), false, 0x1E3C72, 0x2A9D8F);
  builtIn(c, 14, "Zorva: every service on one screen", float(r.left + 8), float(r.top + 17),
          0xFFFFFFFF);
}

// The fetched PNG (with alpha, over a checker board) and JPEG.
void drawImages(ZVGContext &c, const ZVRect<int> &r) {
  c.setFillColour(0xFF30343A);
  c.fillRect(r, false);
  for (int y = 0; y < 64; y += 8)
    for (int x = 0; x < 64; x += 8) {
      c.setFillColour(((x + y) / 8) & 1 ? 0xFFDDDDDD : 0xFF888888);
      c.fillRect(ZVRect<int>(r.left + 8 + x, r.top + 18 + y, r.left + 16 + x, r.top + 26 + y),
                 false);
    }
  if (ZVPixMap *alpha = gAlpha.pixmap())
    c.plotPixMap(alpha, ZVRect<float>(0, 0, float(alpha->getWidth()), float(alpha->getHeight())),
                 ZVRect<float>(r.left + 8, r.top + 18, r.left + 72, r.top + 82));
  if (ZVPixMap *photo = gPhoto.pixmap())
    c.plotPixMap(photo, ZVRect<float>(0, 0, float(photo->getWidth()), float(photo->getHeight())),
                 ZVRect<float>(r.left + 80, r.top + 14, r.left + 190, r.top + 90));
  builtIn(c, 10, "PNG and JPEG over HTTPS", float(r.left + 8), float(r.top + 96), 0xFFE0E0E0);
}

// Shapes through both fill rules, a radial gradient, a stroke and a shadow;
// the person's tap marked where it fell.
void drawShapes(ZVGContext &c, const ZVRect<int> &r) {
  c.setFillColour(0xFFF4F1EA);
  c.fillRect(r, false);
  const float x = float(r.left), y = float(r.top);
  c.save();
  c.setShadow(ZVPointF(5, 5), 4, 0xA0202020);
  c.setFillColour(0xFF3FA34D);
  c.fillRect(ZVRect<float>(x + 12, y + 12, x + 72, y + 58), false);
  c.restore();
  c.setFillColour(0xFF2E6FB8);
  c.fillPath(polygon(x + 135, y + 38, 30, 12, 10), ZVGFillNonZero);
  fillGradient(c, ZVRect<float>(x + 14, y + 74, x + 84, y + 140), true, 0xF2B705, 0xB83A2E);
  c.setFillColour(0xC07A3FA0);
  c.fillPath(polygon(x + 140, y + 105, 34, 34, 5), ZVGFillNonZero);
  c.save();
  c.setStrokeThickness(4);
  c.setLineJoin(ZVGJoinRound);
  c.setStrokeColour(0xFFB83A2E);
  ZVGPathF zigzag;
  zigzag.moveTo(ZVPointF(x + 100, y + 140));
  for (int i = 1; i <= 4; ++i)
    zigzag.lineTo(ZVPointF(x + 100 + 22 * i, y + (i & 1 ? 124 : 140)));
  c.strokePath(zigzag);
  c.restore();
  if (gInput.tapX >= r.left && gInput.tapX < r.right && gInput.tapY >= r.top &&
      gInput.tapY < r.bottom) {
    ZVGPathF ring;
    ring.ellipse(ZVPointF(float(gInput.tapX), float(gInput.tapY)), 7, 7);
    ring.ellipse(ZVPointF(float(gInput.tapX), float(gInput.tapY)), 4, 4);
    c.setFillColour(0xFFE0301E);
    c.fillPath(ring, ZVGFillEvenOdd);
  }
}

// The fetched text in DejaVu Serif; what the cookie and Digest fetches and
// the keyboard brought in the built-in face.
void drawNotes(ZVGContext &c, const ZVRect<int> &r) {
  c.setFillColour(0xFFFFFFFF);
  c.fillRect(r, false);
  const float x = float(r.left + 8), y = float(r.top);
  serif(c, 13, gNote.succeeded() ? gNote.body : "(fetching the note)", x, y + 18, 0xFF6A2C10);
  serif(c, 13, gPrivate.succeeded() ? gPrivate.body : "(fetching the private note)", x, y + 38,
        0xFF6A2C10);
  builtIn(c, 11,
          gEchoCookie.succeeded() ? "cookie sent back: " + gEchoCookie.body : "cookie: waiting", x,
          y + 60, 0xFF202020);
  builtIn(c, 11,
          gPrivate.succeeded() ? "Digest answered from the stored credential" : "Digest: waiting",
          x, y + 76, 0xFF202020);
  builtIn(c, 11, "typed: " + gInput.typed, x, y + 94, 0xFF0B6E4F);
}

void drawFacts(ZVGContext &c, const ZVRect<int> &r) {
  c.setFillColour(0xFFE8EEF4);
  c.fillRect(r, false);
  char line[128];
  std::snprintf(line, sizeof line, "visit %d, counted in %s", gVisits.count, kDatabase);
  builtIn(c, 12, line, float(r.left + 8), float(r.top + 18), 0xFF1E3C72);
  if (gPlace.found)
    std::snprintf(line, sizeof line, "location: %.4f, %.4f at %.0f m", gPlace.latitude,
                  gPlace.longitude, gPlace.altitude);
  else
    std::snprintf(line, sizeof line, "location: %s", gPlace.answered ? "unknown" : "asking");
  builtIn(c, 12, line, float(r.left + 8), float(r.top + 38), 0xFF1E3C72);
}

// The plug-in's window: the test plug-in draws nothing itself, so the host
// shows, inside it, what the plug-in was told.
ZVRect<int> pluginWindow(const ZVRect<int> &r) {
  return ZVRect<int>(r.left + 4, r.top + 4, r.right - 4, r.bottom - 4);
}
void drawPlugin(ZVGContext &c, const ZVRect<int> &r) {
  c.setFillColour(0xFF5C4B8A);
  c.fillRect(r, false);
  const ZVRect<int> w = pluginWindow(r);
  c.setFillColour(0xFFFFF8E1);
  c.fillRect(w, false);
  float y = float(w.top + 11);
  builtIn(c, 10, "plug-in " + gPlugin.name, float(w.left + 4), y, 0xFF5C4B8A);
  for (const std::string &line : gPlugin.log()) {
    y += 11;
    if (y > w.bottom - 2)
      break;
    builtIn(c, 9, line.substr(0, 26), float(w.left + 4), y, 0xFF303030);
  }
}

ZVRect<int> videoWindow(const ZVRect<int> &r) {
  return ZVRect<int>(r.left + 4, r.top + 4, r.right - 4, r.bottom - 4);
}
// Under the video window, which the graph paints itself.
void drawVideoPanel(ZVGContext &c, const ZVRect<int> &r) {
  c.setFillColour(0xFF101010);
  c.fillRect(r, false);
}

struct Piece {
  const char *name;
  ZVRect<int> rect;  // view (client) coordinates
  void (*draw)(ZVGContext &, const ZVRect<int> &);
};
// They tile the screen.
const Piece kPieces[] = {
    {"banner", ZVRect<int>(0, 0, 480, 24), drawBanner},
    {"images", ZVRect<int>(0, 24, 200, 124), drawImages},
    {"shapes", ZVRect<int>(0, 124, 200, 272), drawShapes},
    {"notes", ZVRect<int>(200, 24, 480, 124), drawNotes},
    {"facts", ZVRect<int>(200, 124, 480, 172), drawFacts},
    {"plugin", ZVRect<int>(200, 172, 336, 272), drawPlugin},
    {"video", ZVRect<int>(336, 172, 480, 272), drawVideoPanel},
};
const Piece &piece(const char *name) {
  for (const Piece &p : kPieces)
    if (std::strcmp(p.name, name) == 0)
      return p;
  return kPieces[0];
}

// Each piece drawn under its own clip: the pieces clipped by `clip`
// (document = view coordinates) into the pixmap, whose drawing origin the
// caller has set.
void drawPieces(ZVPixMap *pixmap, const ZVRect<int> &clip, const Piece *only = nullptr) {
  for (const Piece &p : kPieces) {
    ZVRect<int> area = p.rect;
    area.intersect(clip);
    if ((only && only != &p) || area.isEmpty())
      continue;
    ZVGContext c(pixmap);
    c.setClip(area);
    p.draw(c, p.rect);
  }
}

// What is still running goes (the video player, the plug-in instance,
// fetches and images), before the window and the services; again, nothing.
void stopServices() {
  delete gVideo.player;
  gVideo.player = nullptr;
  if (gPlugin.peek)
    FreeLibrary(gPlugin.peek);
  gPlugin.peek = nullptr;
  gPlugin.control = nullptr;
  delete gPlugin.instance;
  gPlugin.instance = nullptr;
  for (Fetch *f : gFetches)
    f->cancel();
  gAlpha.close();
  gPhoto.close();
}

// --- the application -----------------------------------------------------------------------

class SystemView;
SystemView *gView = nullptr;

// The application view: the pieces through the redraw list, the services
// started once it is up, the person's script on a timer.
class SystemView : public ZVQuietAppView, public ZVRedrawListHolder, public ZVTimerListener {
public:
  SystemView(ZVApp &app, ZVPlatformView &view)
      : ZVQuietAppView(app, view), m_list(*this), m_script(*this) {
    gView = this;
  }
  ~SystemView() override { gView = nullptr; }

  void repaint(const char *name) { m_list.queueRedraw(piece(name).rect); }
  void startServices();
  void timerFired(ZVTimer &, uint32_t) override;
  int frames = 0, painted = 0;

  // ZVAppView: a tap and typed characters; frames from the redraw list.
  void pointerDown(int x, int y, uint32_t) override {
    gInput.tapX = x;
    gInput.tapY = y;
    repaint("shapes");
  }
  void keyEvent(const ZVKey &key) override {
    if (key.getKeyState() == ZVKey::KEY_CHARACTER && key.getCharacter() < 128) {
      gInput.typed += char(key.getCharacter());
      repaint("notes");
    }
  }
  void drawFrame(uint32_t) override {
    m_list.doRedraw(false);
    ++frames;
  }
  bool needsFrame() override { return m_list.isRedrawPending(); }
  ZVRedrawList *getRedrawList() override { return &m_list; }

  // ZVRedrawListHolder
  void areaUpdated(const ZVRect<int> &area, bool now) override {
    if (getPlatformView())
      getPlatformView()->invalidate(area, now);
  }
  void paint(ZVPixMap *pixmap) override {
    ++painted;
    drawPieces(pixmap, pixmap->getClipRect());
  }
  void redrawRequested() override {}

private:
  bool everyServiceAnswered() const;
  void typeAndTap();
  void finish();

  ZVRedrawList m_list;
  ZVTimer m_script;
  uint32_t m_waited = 0;  // ticks
  size_t m_pluginLines = 0;
  int m_step = 0;
};

void Fetch::stateChanged(ZVFetcher *, int s) {
  state = s;
  if (!finished())
    return;
  status = m_handle->getHttpStatus();
  body.assign(m_handle->getBuffer() ? m_handle->getBuffer() : "", m_handle->getBufferSize());
  // The handle goes now, inside its own call, as a receiver may.
  ZVFetcherPublic::destroy(m_handle);
  m_handle = nullptr;
  if (gView)
    gView->repaint("notes");
  for (size_t i = 0; i < kFetches; ++i)
    if (gFetches[i] == this)
      startFetches(i + 1);
}

void Image::imageStateChanged(int s) {
  state = s;
  if (gView)
    gView->repaint("images");
}

void Place::update(const ZVLocation &fix) {
  answered = found = true;
  latitude = fix.latitude;
  longitude = fix.longitude;
  altitude = fix.altitude;
  if (gView)
    gView->repaint("facts");
}
void Place::error(LocationError, const ZVString &) {
  answered = true;
  if (gView)
    gView->repaint("facts");
}

void Video::stateChanged(ZVMediaStateNotifier &notifier) {
  playing = notifier.state() == ZVMediaStateNotifier::kPlaying;
  failed = failed || notifier.state() == ZVMediaStateNotifier::kError;
}

// The stream's bytes as the plug-in received them, once it was told the
// stream is done (NPRES_DONE); -1 before.
long Plugin::streamed() const {
  if (!control)
    return -1;
  std::lock_guard<std::mutex> guard(control->lock);
  for (const std::string &line : control->log)
    if (line.rfind("urlnotify ", 0) == 0 && line.find(" reason 0 ") != std::string::npos)
      return control->sinks.empty() ? 0 : long(control->sinks.begin()->second.size());
  return -1;
}
std::vector<std::string> Plugin::log() const {
  if (!control)
    return {problem};
  std::lock_guard<std::mutex> guard(control->lock);
  return control->log;
}

// This run's visit: one more than the last, in one transaction.
int countVisit(ZVSQLManager &sql) {
  const ZVString path(kDatabase);
  if (sql.openDB(path, true, 1 << 20) != ZVSQLManager::SQL_OK)
    return 0;
  int visits = 0, rows = 0;
  const ZVSQLManager::RowEntry *row = nullptr;
  if (sql.lockDB(path, ZVSQLManager::LOCK_IMMEDIATE) == ZVSQLManager::SQL_OK) {
    const char *const steps[] = {
        "CREATE TABLE IF NOT EXISTS visits(id INTEGER PRIMARY KEY, count INTEGER NOT NULL);",
        "INSERT OR IGNORE INTO visits(id, count) VALUES(1, 0);",
        "UPDATE visits SET count = count + 1 WHERE id = 1;",
        "SELECT count FROM visits WHERE id = 1;"};
    bool ok = true;
    for (const char *step : steps)
      ok = ok && sql.executeStatement(path, ZVString(step), nullptr, &rows, nullptr, nullptr) ==
                     ZVSQLManager::SQL_OK;
    if (ok && rows == 1 && sql.retrieveRow(path, 0, &row) == ZVSQLManager::SQL_OK)
      visits = std::atoi(text(row->getColumn(0).value).c_str());
    sql.unlockDB(path, visits > 0);
  }
  sql.closeDB(path);
  return visits;
}

// The directory of this program.
std::string programFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0)
    return ".";
  path[n] = '\0';
  char *slash = std::strrchr(path, '/');
  return slash ? std::string(path, size_t(slash - path)) : ".";
}

// Where the plug-in lies: beside this program in the build tree, or where
// the installation put it.
std::vector<std::string> pluginFolders() {
  return {programFolder() + "/zvcesystem-plugins", ZV_SYSTEM_PLUGINS};
}

// The test plug-in from the plug-in folders, in its window inside the view,
// with the text file streamed to it through the library's fetcher.
void loadPlugin(const ZVRect<int> &window) {
  ZVPluginManager *manager = ZVPluginManager::instance();
  ZVPluginLibrary *module =
      manager ? manager->findLibraryForMimeType(ZVString("application/x-zv-test"), ZVUrl())
              : nullptr;
  if (!module) {
    gPlugin.problem = "no plug-in for application/x-zv-test";
    return;
  }
  for (uint32_t i = 0; i < manager->getPluginCount(); ++i) {
    ZVString name, description;
    uint32_t types = 0;
    if (manager->getPluginInfo(i, name, description, types) && gPlugin.name.empty())
      gPlugin.name = text(name);
  }
  gPlugin.client = new PluginClient;
  char name[] = "src", value[] = "notes/hello.txt";
  char *argn[] = {name}, *argv[] = {value};
  gPlugin.instance = gPlugin.client
                         ? manager->createInstance(*gPlugin.client, *module,
                                                   ZVString("application/x-zv-test"), 1, argn, argv)
                         : nullptr;
  if (!gPlugin.instance) {
    gPlugin.problem = "the plug-in refused its instance";
    return;
  }
  // The plug-in's own record, through a reference of the host's.
  for (const std::string &folder : pluginFolders()) {
    const std::string file = folder + "/test.dll";
    if (access(file.c_str(), R_OK) == 0) {
      gPlugin.peek = LoadLibraryW(std::u16string(file.begin(), file.end()).c_str());
      break;
    }
  }
  using Control = TestPluginControl *(*)();
  if (gPlugin.peek)
    gPlugin.control = reinterpret_cast<Control>(
        reinterpret_cast<void *>(GetProcAddressW(gPlugin.peek, u"zvtp_control")))();
  gPlugin.instance->setBaseUrl(ZVUrl(zv(gServer->url("/")), true));
  gPlugin.instance->setWindow(window);
  ZVPluginClient::getUrlNotify(gPlugin.instance->getNPP(), "notes/hello.txt", nullptr, nullptr);
}

void SystemView::startServices() {
  WinCEPlatform &platform = *WinCEPlatform::instance();
  for (Image *image : {&gAlpha, &gPhoto})
    if (!image->open())
      image->state = 2;
  startFetches(0);
  gVisits.count = countVisit(*platform.getSQLManager());
  platform.getLocationServer()->getCachedLocation(gPlace, ZVUrl(zv(gServer->url("/")), true), false,
                                                  60000);
  loadPlugin(pluginWindow(piece("plugin").rect));
  gVideo.player = createVideoPlayer(gVideo, static_cast<ZVMediaDecoderType>(0), 0);
  if (gVideo.player) {
    // The stand-in has no decoders: its filter graph is told what the clip
    // holds (ten seconds of 320 x 240 at 25 frames a second).
    const LONGLONG second = 10000000;  // [100 ns]
    const ZVCE_TEST_MEDIA clip = {10 * second, second / 25, 320, 240, S_OK};
    zvceTestAddMedia(gServer->url("/media/clip.mp4").c_str(), &clip);
    gVideo.player->load(ZVUrl(zv(gServer->url("/media/clip.mp4")), true));
    gVideo.player->setLocation(videoWindow(piece("video").rect));
    gVideo.player->play();
  }
  m_list.queueRedraw(ZVRect<int>(0, 0, kScreenWidth, kScreenHeight));
  m_script.triggerIn(10);
}

bool SystemView::everyServiceAnswered() const {
  for (const Fetch *f : gFetches)
    if (!f->finished())
      return false;
  return gAlpha.finished() && gPhoto.finished() && gPlace.answered &&
         (!gPlugin.instance || gPlugin.streamed() >= 0) &&
         (!gVideo.player || gVideo.failed || gVideo.shown());
}

// What a person does: types "zv" and taps the shapes, through the input
// queue as a device's drivers would.
void SystemView::typeAndTap() {
  RECT place = {0, 0, 0, 0};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &place, 0);
  for (UINT key : {'Z', 'V'}) {
    zvceTestKey(key, TRUE);
    zvceTestKey(key, FALSE);
  }
  const ZVRect<int> &shapes = piece("shapes").rect;
  const int x = shapes.left + 100, y = shapes.top + 74;
  zvceTestPointer(place.left + x, place.top + y, WM_LBUTTONDOWN);
  zvceTestPointer(place.left + x, place.top + y, WM_LBUTTONUP);
}

void SystemView::timerFired(ZVTimer &, uint32_t) {
  // The plug-in's record grows as its stream arrives: show the new lines.
  const size_t pluginLines = gPlugin.log().size();
  if (pluginLines != m_pluginLines) {
    m_pluginLines = pluginLines;
    repaint("plugin");
  }
  m_waited += 10;
  switch (m_step) {
  case 0:  // waiting for the services
    if (!everyServiceAnswered() && m_waited < kPatience) {
      m_script.triggerIn(10);
      return;
    }
    if (gVideo.player)
      gVideo.player->pause();  // one frame stays on the screen
    typeAndTap();
    ++m_step;
    m_script.triggerIn(10);
    break;
  case 1:  // once the input is painted: what a person sees, then the close button
    if (m_list.isRedrawPending() && m_waited < 2 * kPatience) {
      m_script.triggerIn(10);
      return;
    }
    finish();
    break;
  }
}

class SystemApp : public ZVApp {
public:
  ~SystemApp() override { deleteViews(); }
  ZVAppView *createAppView(ZVPlatformView &view) override { return new SystemView(*this, view); }
  bool handlesFile(const ZVSubString &) override { return true; }
  bool handleArguments(int, const char *const *) override {
    if (!gView)
      return false;
    gView->startServices();
    return true;
  }
};

bool gAllDone = false;

// One line per service, saying what it did; true when every one did it.
bool report(bool screenWritten) {
  bool all = true;
  auto line = [&all](bool ok, const char *service, const std::string &what) {
    std::printf("%s: %s%s\n", service, ok ? "" : "failed: ", what.c_str());
    all = all && ok;
  };
  line(true, "https",
       "nginx on 127.0.0.1:" + std::to_string(gServer->port()) +
           " with a certificate authority made at start, trusted through ssl.cafile");
  auto size = [](const Image &i) {
    ZVPixMap *p = i.pixmap();
    return p ? std::to_string(p->getWidth()) + "x" + std::to_string(p->getHeight())
             : std::string("none");
  };
  line(gAlpha.state == 0 && gPhoto.state == 0, "images",
       "PNG " + size(gAlpha) + " and JPEG " + size(gPhoto) +
           " fetched over HTTPS and decoded through ZVGImage");
  line(gNote.succeeded(), "fetch",
       std::string(gNote.path) + ": " + std::to_string(gNote.body.size()) +
           " bytes through ZVFetcherPublic (status " + std::to_string(gNote.status) + ")");
  line(gSetCookie.succeeded() && gEchoCookie.body == gServer->cookie(), "cookie",
       "set by " + std::string(gSetCookie.path) + ", sent back to " + gEchoCookie.path +
           ", which echoed \"" + gEchoCookie.body + "\"");
  line(gPrivate.succeeded() && gPrivate.restarts == 1, "digest",
       std::string(gPrivate.path) + " answered " + std::to_string(gPrivate.status) + " after " +
           std::to_string(gPrivate.restarts) +
           " challenge from the credential in the authentication store");
  line(!gFonts.builtIn.empty() && gFonts.serif == "DejaVu Serif", "fonts",
       "the built-in face (" + gFonts.builtIn + ") and " + gFonts.serif + " from the font path");
  line(gView && gView->painted > 0, "drawing",
       "shapes, gradients and a shadow through the drawing context; " +
           std::to_string(gView ? gView->painted : 0) + " areas painted by the redraw list in " +
           std::to_string(gView ? gView->frames : 0) + " frames");
  line(gVisits.count > 0, "sql",
       "visit " + std::to_string(gVisits.count) + " counted in " + kDatabase);
  char place[96];
  std::snprintf(place, sizeof place, "%.4f, %.4f at %.0f m from geolocation.preset",
                gPlace.latitude, gPlace.longitude, gPlace.altitude);
  line(gPlace.found, "location", place);
  const ZVRect<int> w = pluginWindow(piece("plugin").rect);
  line(gNote.succeeded() && gPlugin.streamed() == long(gNote.body.size()), "plug-in",
       gPlugin.instance ? "\"" + gPlugin.name + "\" in a window at " + std::to_string(w.left) +
                              "," + std::to_string(w.top) + " received " + gNote.path + " (" +
                              std::to_string(gPlugin.streamed()) + " bytes) as a stream"
                        : gPlugin.problem);
  line(gVideo.player && !gVideo.failed && gVideo.graph.frame > 0, "video",
       "the simulated clip played in a window at " + std::to_string(gVideo.graph.window.left) +
           "," + std::to_string(gVideo.graph.window.top) + " " +
           std::to_string(gVideo.graph.window.right - gVideo.graph.window.left) + "x" +
           std::to_string(gVideo.graph.window.bottom - gVideo.graph.window.top) +
           ", paused at frame " + std::to_string(gVideo.graph.frame));
  line(gInput.typed == "zv" && gInput.tapX >= 0, "input",
       "typed \"" + gInput.typed + "\" and tapped at " + std::to_string(gInput.tapX) + "," +
           std::to_string(gInput.tapY));
  line(screenWritten, "screen",
       std::string("wrote ") + gOut + " (" + std::to_string(kScreenWidth) + " x " +
           std::to_string(kScreenHeight) + " pixels)");
  return all;
}

// Each piece on its own, into a pixmap of its size, as FOLDER/<name>.png;
// FOLDER/pieces.txt lists the rectangles and the video window's frame.
bool writePieces(const char *folder) {
  const std::string list = std::string(folder) + "/pieces.txt";
  FILE *f = std::fopen(list.c_str(), "w");
  bool ok = f != nullptr;
  for (const Piece &p : kPieces) {
    ZVPixMap *alone = WinCEPlatform::instance()->createPixMap(
        uint32_t(p.rect.right - p.rect.left), uint32_t(p.rect.bottom - p.rect.top), 32);
    if (!alone) {
      ok = false;
      continue;
    }
    alone->setDrawingOrigin(-p.rect.left, -p.rect.top);
    drawPieces(alone, p.rect, &p);
    alone->setDrawingOrigin(0, 0);
    ok = zvceWritePixMap(alone, (std::string(folder) + "/" + p.name + ".png").c_str()) && ok;
    delete alone;
    if (f)
      std::fprintf(f, "piece %s %d %d %d %d\n", p.name, p.rect.left, p.rect.top, p.rect.right,
                   p.rect.bottom);
  }
  const RECT &v = gVideo.graph.window;
  if (f)
    std::fprintf(f, "video %ld %ld %ld %ld %u\n", long(v.left), long(v.top), long(v.right),
                 long(v.bottom), gVideo.graph.frame);
  return f && std::fclose(f) == 0 && ok;
}

void SystemView::finish() {
  if (gVideo.player && zvceTestGraphs() == 1)
    zvceTestGraphInfo(0, &gVideo.graph);
  const bool written = zvceWriteScreen(*WinCEPlatform::instance(), gOut);
  if (gPieces && !writePieces(gPieces))
    std::printf("pieces: failed: could not write them into %s\n", gPieces);
  gAllDone = report(written);
  stopServices();  // the player and the plug-in go before the window
  zvceTestCloseWindow(static_cast<HWND>(getPlatformView()->getWindow()));
  if (gEmbedded)
    PostQuitMessage(0);  // the host's own loop ends after the close
}

// The configuration file the host reads at start-up.
bool writeConfig(const std::string &path, const std::string &caFile) {
  std::ofstream f(path);
  f << "application.geometry: " << kScreenWidth << "x" << kScreenHeight << "\n"
    << "font.path: /usr/share/fonts/truetype/dejavu\n"
    << "ssl.cafile: " << caFile << "\n"
    << "geolocation.preset: " << kPreset << "\n";
  f.close();
  return bool(f);
}

}  // namespace

int main(int argc, char **argv) {
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] == '-'; ++arg) {
    if (std::strcmp(argv[arg], "--embedded") == 0)
      gEmbedded = true;
    else if (std::strcmp(argv[arg], "--pieces") == 0 && arg + 1 < argc)
      gPieces = argv[++arg];
    else {
      std::fprintf(stderr, "usage: zvcesystem [--embedded] [--pieces FOLDER] [screen.png]\n");
      return 2;
    }
  }
  if (arg < argc)
    gOut = argv[arg];

  // 0. The server the application view fetches from.
  LocalServer server;
  gServer = &server;
  if (!server.start()) {
    std::fprintf(stderr, "zvcesystem: %s\n", server.problem().c_str());
    return 1;
  }
  zvceTestConfigureScreen(kScreenWidth, kScreenHeight, 96);
  zvceTestAddHost("localhost", "127.0.0.1");  // the server's name, without asking DNS
  zvceTestHostsOnly(TRUE);
  char configPath[] = "/tmp/zvcesystem-XXXXXX";
  const int fd = mkstemp(configPath);
  if (fd < 0 || close(fd) != 0 || !writeConfig(configPath, server.caFile())) {
    std::fprintf(stderr, "zvcesystem: could not write the configuration file\n");
    return 1;
  }
  int status = 1;
  {
    // 1. The platform object, which becomes ZVPlatform::instance().
    WinCEPlatform *platform = gEmbedded ? new WinCEPlatform(nullptr, static_cast<HWND>(nullptr))
                                        : new WinCEPlatform(nullptr, SW_SHOWNORMAL);
    ProxyManager *proxy = new ProxyManager;
    if (platform && proxy) {
      // 2. The configuration, read through the platform.
      ZVConfigDB *config = ZVConfigDB::instance();
      const bool configured = config && config->loadConfigFile(configPath);
      // 3-6. The services, the font manager, the proxy and plug-in managers,
      // a stored credential, the application.
      if (configured && platform->initialiseGlobals()) {
        platform->addFontManager(new FreeTypeFM(platform));
        platform->setProxyManager(proxy);
        const std::string plugins = pluginFolders()[0] + ";" + pluginFolders()[1];
        platform->createPluginManager(ZVSubString(plugins.c_str()));
        ZVHttpAuthDB *auth = ZVHttpAuthDB::instance();
        if (!auth || !auth->create(ZVString("https"), ZVString("localhost"), ZVString(kRealm),
                                   ZVString(kUser), ZVString(kPassword)))
          std::fprintf(stderr, "zvcesystem: the credential could not be stored\n");
        new SystemApp;  // registered; finalise deletes it
        // 7. The program's start.
        const char *const args[] = {"zvcesystem"};
        const bool ran = ZVApp::run(*platform, 1, args, true);
        if (gEmbedded && ran) {
          // The host's own loop serves the library's windows.
          MSG message;
          while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
          }
        }
        // Owner mode: run answers false once its loop has ended.
        const bool closed = ran == gEmbedded && zvceTestWindows(nullptr, 0) == 0;
        std::printf("host: %s loop ended, %s\n", gEmbedded ? "the host's" : "the library's",
                    closed ? "the window is closed" : "something went wrong");
        status = closed && gAllDone ? 0 : 1;
      }
      stopServices();  // where the loop ended early
      // 8. Finalise: applications, font managers and services go.
      platform->finalise();
    }
    // 9. The platform object, with its callback queue and COM.
    delete platform;
    delete proxy;
    delete gPlugin.client;
  }
  std::remove(configPath);
  return status;
}
