// The Windows CE platform object over the stand-in operating system: the
// time in the cookie file's format, a path to a file URL and back, a file
// written, read and deleted, a directory scan and the screen's information;
// then a pixmap drawn into a DIB section is copied to the screen, and the
// screen is written as a PNG file: zvcebase.png in the working directory (or
// the path given as the first argument).
#include <windows.h>
#include <zvce/test.h>

#include "core/ZVString.h"
#include "examples/ZVCEScreen.h"
#include "graphics/ZVGContext.h"
#include "graphics/ZVGPathF.h"
#include "net/ZVUrl.h"
#include "text_image/images/ZVPngEncoder.h"
#include "wince/WinCEPixMap.h"
#include "wince/WinCEPlatform.h"
#include "wince/internal/WinCETime.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace zorva;

namespace {

const int kScreenWidth = 480, kScreenHeight = 272;

std::string text(const ZVString &s) { return std::string(s.getChars() ? s.getChars() : "", s.getLength()); }

ZVSubString view(const std::string &s) {
  return ZVSubString(s.data(), static_cast<unsigned int>(s.size()));
}

struct Lister : ZVDirectoryScanListener {
  int count = 0;
  void onFileFound(const ZVSubString &, const ZVSubString &path) override {
    std::printf("  found %.*s\n", static_cast<int>(path.length), path.data);
    ++count;
  }
};

ZVGPathF disc(float cx, float cy, float r) {
  ZVGPathF p;
  for (int i = 0; i < 64; ++i) {
    const double a = 2 * 3.14159265358979 * i / 64;
    const ZVPointF q(cx + r * static_cast<float>(std::cos(a)), cy + r * static_cast<float>(std::sin(a)));
    if (i == 0)
      p.moveTo(q);
    else
      p.lineTo(q);
  }
  p.closePath();
  return p;
}

// A few shapes in a window pixmap, copied to the screen through a DC.
bool drawAndBlit(WinCEPlatform &platform) {
  ZVPixMap *pm = platform.createWindowPixMap(320, 200, 32);
  if (!pm)
    return false;
  {
    ZVGContext c(pm);
    for (int y = 0; y < 200; ++y) {
      c.setFillColour(0xFF000000u | static_cast<uint32_t>(30 + y / 2) << 16 |
                      static_cast<uint32_t>(60 + y / 3) << 8 | 120u);
      c.fillRect(ZVRect<int>(0, y, 320, y + 1), false);
    }
    c.setFillColour(0xC0E03030u);
    c.fillPath(disc(110, 100, 60), ZVGFillNonZero);
    c.setFillColour(0xC030C050u);
    c.fillPath(disc(170, 100, 60), ZVGFillNonZero);
    c.setFillColour(0xC03050E0u);
    c.fillPath(disc(230, 100, 60), ZVGFillNonZero);
  }
  HDC dc = GetDC(nullptr);
  // The pixmap lands at the top left; the rest of the screen keeps the
  // marker colour, as nothing painted it.
  static_cast<WinCEPixMap *>(pm)->blitToDC(dc, ZVRect<int>(0, 0, 320, 200));
  ReleaseDC(nullptr, dc);
  delete pm;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const char *out = argc > 1 ? argv[1] : "zvcebase.png";
  zvceTestConfigureScreen(kScreenWidth, kScreenHeight, 96);
  RECT work = {0, 0, kScreenWidth, kScreenHeight - 26};
  zvceTestSetWorkArea(&work);
  WinCEPlatform platform(nullptr, 1);
  platform.initialiseGlobals();
  bool ok = true;

  time_t now = 0;
  zv_time(&now);
  char date[32];
  if (zv_strftime(date, sizeof date, "%e-%b-%Y %H:%M:%S", zv_gmtime(&now)) != 0)
    std::printf("time: %s UTC (%lld s since 1970)\n", date, static_cast<long long>(now));

  char cwd[512];
  const std::string dir = getcwd(cwd, sizeof cwd) ? cwd : "/tmp";
  const std::string file = dir + "/zvcebase example.txt";
  const ZVUrl url = ZVUrl::createFromPath(file.c_str());
  const ZVString back = url.toPlatformFilename();
  std::printf("path %s\n  -> %s\n  -> %s\n", file.c_str(), text(url.toString(true)).c_str(),
              text(back).c_str());
  ok = ok && text(back) == file;

  const char message[] = "written, read and deleted through the platform";
  ZVFlexAnchor<char, ZVMallocFlexImplementor> data;
  const bool written = platform.writeFile(view(file), message, sizeof message - 1);
  const bool read = platform.readFile(view(file), data);
  uint64_t size = 0;
  platform.getFileSize(view(file), size);
  const bool deleted = platform.deleteFile(view(file));
  std::printf("file: %s (%llu bytes): \"%.*s\"\n",
              written && read && deleted ? "ok" : "FAILED", static_cast<unsigned long long>(size),
              static_cast<int>(data.size), data.data ? data.data : "");
  ok = ok && written && read && deleted;

  Lister lister;
  std::printf("scan of %s:\n", dir.c_str());
  platform.scanDirectories(view(dir), lister);
  std::printf("  %d entries\n", lister.count);

  ZVScreenInfo info = {};
  platform.getScreenInfo(nullptr, info);
  std::printf("screen: monitor %d,%d-%d,%d, work area %d,%d-%d,%d, %u bits, %u dpi\n",
              info.monitor.left, info.monitor.top, info.monitor.right, info.monitor.bottom,
              info.workArea.left, info.workArea.top, info.workArea.right, info.workArea.bottom,
              info.colourDepth, info.dpi);

  ok = drawAndBlit(platform) && ok;
  const bool png = zvceWriteScreen(platform, out);
  platform.finalise();
  if (png)
    std::printf("zvcebase: wrote %s (%d x %d pixels)\n", out, kScreenWidth, kScreenHeight);
  else
    std::fprintf(stderr, "zvcebase: could not write %s\n", out);
  return ok && png ? 0 : 1;
}
