// zvcehost: a host on the Windows CE platform object over the stand-in
// operating system, going through the whole documented start-up order:
// the platform object (owner mode, or embedded mode with --embedded), the
// configuration file, initialiseGlobals, the font manager, a proxy manager,
// the application, and ZVApp::run.
//
// The view paints its scene through its redraw list: the first frame shows
// the scene scrolled down by a quarter of the view, the next one scrolls it
// back (the pixels move and only the uncovered strip is painted), the next
// ones repaint a few dirty rectangles.  Then the host does what a person
// would: it types a key and taps the view, through the stand-in's input
// queue, and prints what the view received; it writes the screen to
// zvce-screen.png in the working directory (or the path given after the
// options) and closes the window.  In owner mode that ends the library's
// loop and ZVApp::run returns; in embedded mode ZVApp::run returned at once
// and the host's own loop runs until the host quits it.  Then finalise and
// the platform object's deletion.
//
// The script is a timer on the main thread, so the whole run is one thread
// and every step happens in the same order each time.
#include <windows.h>
#include <zvce/test.h>

#include "core/ZVConfigDB.h"
#include "examples/ZVCEScreen.h"
#include "graphics/ZVGContext.h"
#include "graphics/ZVGPathF.h"
#include "net/ZVProxyManager.h"
#include "net/ZVUrl.h"
#include "platform/ZVApp.h"
#include "platform/ZVAppView.h"
#include "platform/ZVKey.h"
#include "platform/ZVRedrawList.h"
#include "platform/ZVTimer.h"
#include "text_image/fonts/FreeTypeFM.h"
#include "wince/WinCEPlatform.h"
#include "wince/WinCEPlatformView.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace zorva;

namespace {

const int kScreenWidth = 480, kScreenHeight = 272;
bool gEmbedded = false;
const char *gOut = "zvce-screen.png";

// The scene in document coordinates (the view's size): bands of colour, a
// disc, a frame and a line of text in the built-in face.
void drawScene(ZVGContext &c, int width, int height) {
  for (int band = 0; band < 8; ++band) {
    const uint32_t shade = static_cast<uint32_t>(40 + band * 24);
    c.setFillColour(0xFF000000u | shade << 16 | (255 - shade) << 8 | 0x80);
    c.fillRect(ZVRect<int>(0, band * height / 8, width, (band + 1) * height / 8), false);
  }
  ZVGPathF disc;
  for (int i = 0; i < 64; ++i) {
    const double a = 2 * 3.14159265358979 * i / 64;
    const ZVPointF p(float(width * 0.7 + 60 * std::cos(a)), float(height * 0.55 + 60 * std::sin(a)));
    if (i == 0)
      disc.moveTo(p);
    else
      disc.lineTo(p);
  }
  disc.closePath();
  c.setFillColour(0xC0FFD020);
  c.fillPath(disc, ZVGFillNonZero);
  c.setFillColour(0xFF202020);
  c.fillRect(ZVRect<int>(0, 0, width, 3), false);
  c.fillRect(ZVRect<int>(0, height - 3, width, height), false);
  if (ZVFontHandle *font = ZVGContext::createFont(ZVGContext::getDefaultFontFamily(),
                                                  ZVFontStyleNormal, ZVFontWeight400,
                                                  ZVFontVariantNormal, ZVFontQualityDefault, 20,
                                                  ZVTransformF())) {
    const char *text = "Zorva on Windows CE";
    uint16_t glyphs[32];
    int n = 0;
    for (; text[n] && n < 32; ++n)
      glyphs[n] = font->getGlyphIndex(static_cast<unsigned char>(text[n]));
    c.setFillColour(0xFFFFFFFF);
    c.drawGlyphs(font, ZVTransformF(1, 0, 0, 1, 16, 40), glyphs, uint32_t(n));
    font->release();
  }
}

class HostApp;

// The application view: the scene at a vertical scroll offset, repainted
// through the redraw list, one script step at each update; it prints what
// it receives.
class HostView : public ZVAppView, public ZVRedrawListHolder, public ZVTimerListener {
public:
  HostView(ZVApp &app, ZVPlatformView &view) : ZVAppView(view), m_app(app), m_list(*this), m_script(*this) {}

  ZVApp *getApp() override { return &m_app; }
  bool load(const ZVUrl &) override { return true; }
  void pointerUp(int x, int y, uint32_t flags) override { std::printf("view: pointer up at %d,%d (flags 0x%X)\n", x, y, flags); }
  void pointerDown(int x, int y, uint32_t flags) override {
    std::printf("view: pointer down at %d,%d (flags 0x%X)\n", x, y, flags);
    // A tap marks the spot.
    m_tapX = x;
    m_tapY = y;
    m_list.queueRedraw(ZVRect<int>(x - 6, y - 6, x + 6, y + 6));
  }
  void pointerMove(int x, int y, uint32_t) override { std::printf("view: pointer move to %d,%d\n", x, y); }
  void wheel(int, int, uint32_t, int notches) override { std::printf("view: wheel %d\n", notches); }
  void keyEvent(const ZVKey &key) override {
    static const char *const kStates[] = {"up", "down", "character"};
    const char *id = key.getKeyIdentifier();
    std::printf("view: key %s, code %u, character %u%s%s\n", kStates[key.getKeyState() % 3],
                key.getKeyCode(), key.getCharacter(), id ? ", " : "", id ? id : "");
  }
  void resize(uint32_t w, uint32_t h, uint32_t, uint32_t) override {
    m_width = int(w);
    m_height = int(h);
  }
  void drawFrame(uint32_t) override {
    m_list.doRedraw(false);
    ++m_frames;
  }
  bool needsFrame() override { return m_list.isRedrawPending(); }
  ZVRedrawList *getRedrawList() override { return &m_list; }
  bool initialise() override { return true; }
  void setFocus(bool focused) override { std::printf("view: %s\n", focused ? "focused" : "unfocused"); }

  // The scene's steps, one a timer pass.
  void update() override {
    switch (m_step++) {
    case 0:
      m_scrollY = m_height / 4;
      m_list.queueRedraw(ZVRect<int>(0, 0, m_width, m_height));
      break;
    case 1:
      m_list.queueScroll(ZVRect<int>(0, 0, m_width, m_height), 0, m_scrollY);
      m_scrollY = 0;
      break;
    case 2:
      m_list.queueRedraw(ZVRect<int>(m_width / 2, m_height / 4, m_width, m_height));
      m_list.queueRedraw(ZVRect<int>(10, 20, 200, 50));
      break;
    default:
      break;
    }
  }

  // ZVRedrawListHolder: the scene under the clip, scrolled by the drawing
  // origin; a tap's marker on top.
  void areaUpdated(const ZVRect<int> &area, bool now) override {
    if (getPlatformView())
      getPlatformView()->invalidate(area, now);
  }
  void paint(ZVPixMap *pixmap) override {
    const ZVRect<int> clip = pixmap->getClipRect();
    pixmap->setDrawingOrigin(0, -m_scrollY);
    {
      ZVGContext c(pixmap);
      drawScene(c, m_width, m_height);
    }
    pixmap->setDrawingOrigin(0, 0);
    pixmap->setClipRect(clip);
    if (m_tapX >= 0) {
      ZVGContext c(pixmap);
      c.setFillColour(0xFFFFFFFF);
      c.fillRect(ZVRect<int>(m_tapX - 5, m_tapY - 5, m_tapX + 5, m_tapY + 5), false);
    }
  }
  void redrawRequested() override {}

  // The person's script: start it after the scene's first frames.
  void startScript() { m_script.triggerIn(1); }
  void timerFired(ZVTimer &, uint32_t) override;

private:
  ZVApp &m_app;
  ZVRedrawList m_list;
  ZVTimer m_script;
  int m_width = 0, m_height = 0;
  int m_step = 0, m_scrollY = 0, m_frames = 0, m_scriptStep = 0;
  int m_tapX = -1, m_tapY = -1;
};

class HostApp : public ZVApp {
public:
  ~HostApp() override { deleteViews(); }
  ZVAppView *createAppView(ZVPlatformView &view) override { return new HostView(*this, view); }
  bool handlesFile(const ZVSubString &) override { return true; }
  bool handleArguments(int, const char *const *) override {
    if (!getViews().isEmpty())
      static_cast<HostView *>(getViews()[0])->startScript();
    return true;
  }
};

void HostView::timerFired(ZVTimer &, uint32_t) {
  HWND window = static_cast<HWND>(getPlatformView()->getWindow());
  RECT place = {0, 0, 0, 0};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &place, 0);
  if (m_step < 3) {  // the scene's steps first: one a pass
    m_script.triggerIn(1);
    return;
  }
  switch (m_scriptStep++) {
  case 0:  // type 'a', then tap the view at (100, 80)
    std::printf("host: typing 'a' and tapping at 100,80 after %d frames\n", m_frames);
    zvceTestKey('A', TRUE);
    zvceTestKey('A', FALSE);
    zvceTestPointer(place.left + 100, place.top + 80, WM_LBUTTONDOWN);
    zvceTestPointer(place.left + 100, place.top + 80, WM_LBUTTONUP);
    m_script.triggerIn(5);
    break;
  case 1:  // what a person sees, then the close button
    if (zvceWriteScreen(*WinCEPlatform::instance(), gOut))
      std::printf("host: wrote %s (%d x %d pixels)\n", gOut, kScreenWidth, kScreenHeight);
    else
      std::printf("host: could not write %s\n", gOut);
    std::printf("host: closing the window\n");
    zvceTestCloseWindow(window);
    if (gEmbedded)
      PostQuitMessage(0);  // the host's own loop ends after the close
    break;
  default:
    break;
  }
}

// The configuration file the host reads at start-up.
bool writeConfig(const std::string &path) {
  char geometry[64];
  std::snprintf(geometry, sizeof geometry, "application.geometry: %dx%d\n", kScreenWidth, kScreenHeight);
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f)
    return false;
  const bool ok = std::fputs(geometry, f) >= 0 &&
                  std::fputs("font.path: /usr/share/fonts/truetype/dejavu\n", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--embedded") == 0) {
    gEmbedded = true;
    ++arg;
  }
  if (arg < argc)
    gOut = argv[arg];
  zvceTestConfigureScreen(kScreenWidth, kScreenHeight, 96);
  char configPath[] = "/tmp/zvcehost-XXXXXX";
  const int fd = mkstemp(configPath);
  if (fd < 0 || close(fd) != 0 || !writeConfig(configPath)) {
    std::fprintf(stderr, "zvcehost: could not write the configuration file\n");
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
      // 3-6. The services, the font manager, the proxy manager, the application.
      if (configured && platform->initialiseGlobals()) {
        platform->addFontManager(new FreeTypeFM(platform));
        platform->setProxyManager(proxy);
        new HostApp;  // registered; finalise deletes it
        // 7. The program's start.
        const char *const args[] = {"zvcehost"};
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
        status = ran == gEmbedded && zvceTestWindows(nullptr, 0) == 0 ? 0 : 1;
        std::printf("host: %s loop ended, %s\n", gEmbedded ? "the host's" : "the library's",
                    status == 0 ? "the window is closed" : "something went wrong");
      }
      // 8. Finalise: applications, font managers and services go.
      platform->finalise();
    }
    // 9. The platform object, with its callback queue and COM.
    delete platform;
    delete proxy;
  }
  std::remove(configPath);
  return status;
}
