// The system host (examples/zvcesystem) in embedded mode, run as a person
// would run it: it serves its own files over TLS, types and taps through
// the stand-in's input queue, and writes the screen together with each
// piece of its view drawn on its own.  The screen must be, rectangle by
// rectangle, exactly what each piece draws alone (its own pixels, nothing
// of a neighbour's, nothing left unpainted), and the video window exactly
// the simulated graph's frame.
#include "tests/support/NginxServer.h"
#include "tests/support/ScriptServer.h"

#include <gtest/gtest.h>
#include <png.h>

#ifdef ZV_SYSTEM_HOST
#include <zvce/test.h>  // linked with the example hosts only
#endif

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

#ifndef ZV_SYSTEM_HOST
TEST(SystemHost, TheEmbeddedScreenIsEachPieceAsItDrawsAlone) {
  GTEST_SKIP() << "the example hosts are not built";
}
#else

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(int x, int y) const {
    const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

bool readPng(const std::string &path, Picture &out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return false;
  image.format = PNG_FORMAT_RGB;
  out.width = int(image.width);
  out.height = int(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

std::string readText(const std::string &path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SystemHost, TheEmbeddedScreenIsEachPieceAsItDrawsAlone) {
  if (!zv_test::NginxServer::available())
    GTEST_SKIP() << "nginx is not installed";
  zv_test::TempFolder folder;
  const std::string &d = folder.path();
  const std::string command = "cd '" + d +
                              "' && timeout 120 '" ZV_SYSTEM_HOST "' --embedded --pieces '" + d +
                              "' '" + d + "/screen.png' > '" + d + "/out.txt' 2>&1";
  const int status = std::system(command.c_str());
  const std::string out = readText(d + "/out.txt");
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("input: typed \"zv\" and tapped at 100,198\n"), std::string::npos) << out;
  EXPECT_NE(out.find("host: the host's loop ended, the window is closed"), std::string::npos)
      << out;

  Picture screen;
  ASSERT_TRUE(readPng(d + "/screen.png", screen));
  ASSERT_EQ(screen.width, 480);
  ASSERT_EQ(screen.height, 272);
  int unpainted = 0;
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x)
      unpainted += screen.at(x, y) == ZVCE_TEST_MARKER;
  EXPECT_EQ(unpainted, 0);
  // "piece <name> <left> <top> <right> <bottom>" a line, then
  // "video <left> <top> <right> <bottom> <frame>".
  const std::string pieces = readText(d + "/pieces.txt");
  const size_t videoLine = pieces.find("\nvideo ");
  ASSERT_NE(videoLine, std::string::npos) << pieces;
  int videoLeft = 0, videoTop = 0, videoRight = 0, videoBottom = 0;
  unsigned frame = 0;
  std::istringstream(pieces.substr(videoLine + 7)) >> videoLeft >> videoTop >> videoRight >>
      videoBottom >> frame;
  std::istringstream list(pieces.substr(0, videoLine));
  std::string kind, name;
  long area = 0;
  int left, top, right, bottom;
  while (list >> kind >> name >> left >> top >> right >> bottom) {
    Picture alone;
    ASSERT_TRUE(readPng(d + "/" + name + ".png", alone)) << name;
    ASSERT_EQ(alone.width, right - left) << name;
    ASSERT_EQ(alone.height, bottom - top) << name;
    area += long(right - left) * (bottom - top);
    int differ = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        const bool video = x >= videoLeft && x < videoRight && y >= videoTop && y < videoBottom;
        if (name == "video" && video)
          continue;  // the graph's own window, checked below
        if (screen.at(x, y) != alone.at(x - left, y - top) && differ++ < 3)
          ADD_FAILURE() << name << ": screen pixel " << x << "," << y << " is " << std::hex
                        << screen.at(x, y) << ", alone " << alone.at(x - left, y - top);
      }
    EXPECT_EQ(differ, 0) << name;
    if (name == "shapes") {  // the tap's ring, where the pointer went down
      EXPECT_EQ(alone.at(100 - left + 5, 198 - top), 0xE0301Eu);
    }
  }
  EXPECT_EQ(area, 480L * 272) << "the pieces tile the screen";
  // The video window: the frame the graph showed when the screen was taken.
  ASSERT_GT(frame, 0u);
  ASSERT_LT(videoLeft, videoRight);
  ASSERT_LT(videoTop, videoBottom);
  int differ = 0;
  for (int y = videoTop; y < videoBottom; ++y)
    for (int x = videoLeft; x < videoRight; ++x)
      differ += screen.at(x, y) != (zvceTestFrameColour(frame) & 0xFFFFFF);
  EXPECT_EQ(differ, 0);
}
#endif  // ZV_SYSTEM_HOST

}  // namespace
