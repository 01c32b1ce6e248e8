// Images and the image heap: sharing, notification order and timing,
// format recognition, the configuration keys, the heap's log lines, failure
// and allocation sweeps, over file: and data: URLs and scripted sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ZVConfigDB.h"
#include "core/internal/ZVMemoryTestSeam.h"
#include "graphics/ZVPixMap.h"
#include "tests/support/AllocationSweep.h"
#include "tests/text_image/DecoderTestSupport.h"
#include "tests/text_image/ImageHeapTestSupport.h"
#include "tests/text_image/ImageTestSupport.h"
#include "text_image/images/ZVGFetcherImage.h"
#include "text_image/images/ZVGImage.h"
#include "text_image/images/ZVGStreamImage.h"

using namespace zorva;
using namespace zv_test;

namespace {

class ImageHeap : public ::testing::Test {
protected:
  void SetUp() override {
    ZVGFetcherImage::forgetConfiguration();
    ZVConfigDB::instance();  // made before any allocation is counted
    ZVGImageSource::setFactory(ScriptedSource::factory);
  }
  void TearDown() override {
    ZVGImageSource::setFactory(nullptr);
    EXPECT_EQ(ZVGImage::getFirst(), nullptr) << "an image outlived its test";
  }
  ZVUrl fileUrl(const std::string &name) {
    return ZVUrl(platform.pathToUrlString(imagePath(name).c_str()), false);
  }
  CountingPlatform platform;
};

ZVGImage *createImage(ImageReceiver &r, const ZVUrl &url, bool accelerated = false, uint8_t depth = 0,
                      uint32_t budget = 0) {
  r.image = ZVGImage::create(r, url, false, budget, accelerated, depth);
  return r.image;
}

}  // namespace

TEST_F(ImageHeap, FileImagesDecodeAsTheDecodersDoAndAreLogged) {
  platform.verbose = true;
  struct {
    const char *name;
    uint32_t type;
  } cases[] = {{"go/video-001.jpeg", ZVGImage::TYPE_JPEG}, {"pngsuite/basn6a08.png", ZVGImage::TYPE_PNG}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    platform.clearOutput();
    ImageReceiver r;
    ASSERT_NE(createImage(r, fileUrl(c.name)), nullptr);
    EXPECT_TRUE(r.states.empty());
    platform.runFor(3);
    ASSERT_EQ(r.states, std::vector<int>{0});
    ZVPixMap *pm = r.image->getPixMap();
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(r.image->getType(), c.type);
    EXPECT_EQ(pm->getImageType(), c.type);
    EXPECT_EQ(pm->getMemoryType(), ZVPixMap::MEMORY_SYSTEM);
    const std::vector<uint8_t> file = readImage(c.name);
    Picture expected;
    ASSERT_TRUE(c.type == ZVGImage::TYPE_JPEG ? referenceJpeg(file, 1, 32, expected) : referencePng(file, 32, expected));
    EXPECT_TRUE(pictureOf(pm) == expected);
    const int bytes = static_cast<int>(4 * pm->getWidth() * pm->getHeight());
    const std::string added = "Image heap: System image heap contains a new " +
                              std::string(c.type == ZVGImage::TYPE_JPEG ? "JPEG" : "PNG") + " image (size " +
                              std::to_string(bytes) + " bytes). Total heap size " + std::to_string(bytes) +
                              " bytes (0 MB).\n";
    EXPECT_EQ(platform.output(LOG_PROGRESS), "Loading file\n" + added);
    platform.clearOutput();
    EXPECT_EQ(r.image->release(r), nullptr);
    EXPECT_EQ(platform.output(LOG_PROGRESS), "Image heap: Removing " + std::to_string(bytes) +
                                                 " bytes from the System heap. Total size 0 bytes (0 MB).\n");
  }
}

TEST_F(ImageHeap, SharingByUrlAndAcceleratedFlag) {
  const ZVUrl url = fileUrl("pngsuite/basn2c08.png");
  ImageReceiver a, b, c;
  ZVGImage *first = createImage(a, url);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(createImage(b, url, false, 16, 5), first);  // depth and budget are not compared
  EXPECT_EQ(first->getReferences(), 2u);
  ZVGImage *other = createImage(c, url, true);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  EXPECT_EQ(ZVGImage::getFirst(), other);  // newest first
  platform.runFor(3);
  EXPECT_EQ(a.states, std::vector<int>{0});
  EXPECT_EQ(b.states, std::vector<int>{0});
  EXPECT_EQ(first->getPixMap()->getBitsPerPixel(), 32u);  // the first creator's depth
  EXPECT_EQ(other->getPixMap()->getMemoryType(), ZVPixMap::MEMORY_VIDEO);
  EXPECT_EQ(platform.accelerated, 1);
  EXPECT_EQ(first->release(a), nullptr);
  EXPECT_EQ(first->getReferences(), 1u);
  first->release(b);
  EXPECT_EQ(ZVGImage::getFirst(), other);
  other->release(c);
}

TEST_F(ImageHeap, LateReceiversHearTheStateOnePassLater) {
  const ZVUrl url = fileUrl("go/video-001.jpeg");
  ImageReceiver a, b;
  createImage(a, url);
  platform.runFor(3);
  ASSERT_EQ(a.states, std::vector<int>{0});
  EXPECT_EQ(createImage(b, url), a.image);
  EXPECT_TRUE(b.states.empty());
  platform.runFor(1);
  EXPECT_EQ(b.states, std::vector<int>{0});
  EXPECT_EQ(a.states, std::vector<int>{0});  // not told again

  // A failed image tells its late receivers 2 the same way.
  ImageReceiver c, d;
  ASSERT_NE(createImage(c, ZVUrl("data:,GIF89a-not-decoded", false)), nullptr);
  platform.runFor(2);
  EXPECT_EQ(c.states, std::vector<int>{2});
  EXPECT_EQ(createImage(d, ZVUrl("data:,GIF89a-not-decoded", false)), c.image);
  platform.runFor(1);
  EXPECT_EQ(d.states, std::vector<int>{2});
  a.image->release(a);
  b.image->release(b);
  c.image->release(c);
  d.image->release(d);
}

TEST_F(ImageHeap, UnrecognisedShortAndMissingFilesFail) {
  struct {
    const char *url;
    uint32_t type;
  } cases[] = {
      {"data:,twelve-bytes", ZVGImage::TYPE_INTERNAL},  // 12 bytes: no decoder
      {"data:,GIF89a-a-picture", ZVGImage::TYPE_GIF},
      {"data:,GIF87a-a-picture", ZVGImage::TYPE_GIF},
      {"data:,BM-a-bitmap-file", ZVGImage::TYPE_BMP},
      {"data:,plain-text-document", ZVGImage::TYPE_INTERNAL},
      {"data:,%FF%D8%FF-broken-jpeg-data", ZVGImage::TYPE_JPEG},
      {"data:,%89PNG%0D%0A%1A%0A-broken", ZVGImage::TYPE_PNG},
      {"file:///no/such/image.png", ZVGImage::TYPE_INTERNAL},
      {"data:,", ZVGImage::TYPE_INTERNAL},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.url);
    ImageReceiver r;
    ASSERT_NE(createImage(r, ZVUrl(c.url, false)), nullptr);
    platform.runFor(3);
    EXPECT_EQ(r.states, std::vector<int>{2});
    EXPECT_EQ(r.image->getType(), c.type);
    EXPECT_TRUE(r.image->hasFailed());
    EXPECT_EQ(r.image->getPixMap(), nullptr);
    r.image->release(r);
  }
  EXPECT_EQ(platform.pixmaps, 0);
}

TEST_F(ImageHeap, FormatTestsNeedTheirWholeSignature) {
  EXPECT_TRUE(ZVGImage::isJpeg("\xFF\xD8\xFF", 3));
  EXPECT_FALSE(ZVGImage::isJpeg("\xFF\xD8\xFF", 2));
  EXPECT_TRUE(ZVGImage::isPng("\x89PNG\r\n\x1A\n", 8));
  EXPECT_FALSE(ZVGImage::isPng("\x89PNG\r\n\x1A", 7));
  EXPECT_TRUE(ZVGImage::isGif("GIF87a", 6));
  EXPECT_FALSE(ZVGImage::isGif("GIF88a", 6));
  EXPECT_TRUE(ZVGImage::isBmp("BM", 2));
  EXPECT_FALSE(ZVGImage::isBmp("B", 1));
}

TEST_F(ImageHeap, AccelerateKeyMovesAFormatToVideoMemory) {
  ZVConfigDB::instance()->set("svg.image.accelerate.png", true);
  platform.verbose = true;
  const ZVUrl png = fileUrl("pngsuite/basn2c08.png"), jpeg = fileUrl("go/video-001.jpeg");
  ImageReceiver a, b, c;
  createImage(a, png);
  createImage(c, jpeg);
  platform.runFor(3);
  ASSERT_EQ(a.states, std::vector<int>{0});
  EXPECT_TRUE(a.image->isAccelerated());
  EXPECT_EQ(a.image->getPixMap()->getMemoryType(), ZVPixMap::MEMORY_VIDEO);
  EXPECT_EQ(platform.accelerated, 1);
  EXPECT_FALSE(c.image->isAccelerated());
  EXPECT_NE(platform.output(LOG_PROGRESS).find("Image heap: Video image heap contains a new PNG image (size 4096 bytes). Total heap size 4096 bytes (0 MB).\n"), std::string::npos);
  // The image now shares as accelerated: asking without the flag makes a new one.
  ZVGImage *second = createImage(b, png, false);
  EXPECT_NE(second, a.image);
  platform.runFor(3);
  platform.clearOutput();
  a.image->release(a);
  EXPECT_EQ(platform.output(LOG_PROGRESS).rfind("Image heap: Removing 4096 bytes from the Video heap. Total size", 0), 0u);
  b.image->release(b);
  c.image->release(c);
}

TEST_F(ImageHeap, ReceiversMayReleaseAndCreateInsideNotifications) {
  const ZVUrl url = fileUrl("pngsuite/basn0g08.png");
  ImageReceiver a, b, c, late;
  createImage(a, url);
  createImage(b, url);
  createImage(c, url);
  // Told last first: c releases b, which is then not called; b's release of
  // a is never made; a creates another receiver of the same image.
  c.then = [&](int) { b.image = b.image->release(b); };
  b.then = [&](int) { a.image->release(a); };
  a.then = [&](int) { createImage(late, url); };
  platform.runFor(3);
  EXPECT_EQ(c.states, std::vector<int>{0});
  EXPECT_TRUE(b.states.empty());
  EXPECT_EQ(a.states, std::vector<int>{0});
  EXPECT_EQ(late.image, a.image);
  platform.runFor(1);
  EXPECT_EQ(late.states, std::vector<int>{0});
  EXPECT_EQ(a.image->getReferences(), 3u);
  a.image->release(a);
  c.image->release(c);
  // The last release inside the notification: the image goes at the next pass.
  ImageReceiver again;
  createImage(again, url);
  again.then = [&](int) { again.image->release(again); late.image->release(late); };
  platform.runFor(2);
  EXPECT_EQ(again.states, std::vector<int>{0});
}

TEST_F(ImageHeap, ReleaseBeforeTheFetchEndsCancelsIt) {
  ImageReceiver r;
  createImage(r, fileUrl("go/video-001.jpeg"));
  r.image->release(r);
  platform.runFor(3);
  EXPECT_TRUE(r.states.empty());
  ImageReceiver s;
  createImage(s, ZVUrl("http://127.0.0.1/x.png", false));
  ASSERT_EQ(ScriptedSource::live().size(), 1u);
  s.image->release(s);
  EXPECT_TRUE(ScriptedSource::live().empty());
}

TEST_F(ImageHeap, BytesArriveInPiecesThroughTheFetcherFace) {
  const std::vector<uint8_t> file = readImage("go/video-001.q50.420.jpeg");
  for (size_t piece : {1u, 5u, 12u, 13u, 700u}) {
    SCOPED_TRACE(piece);
    ImageReceiver r;
    ASSERT_NE(createImage(r, ZVUrl("http://127.0.0.1/v.jpeg", false), false, 24), nullptr);
    ScriptedSource *src = ScriptedSource::live().back();
    for (size_t at = 0; at < file.size(); at += piece)
      ASSERT_TRUE(src->deliver(std::string(reinterpret_cast<const char *>(file.data()) + at,
                                           std::min(piece, file.size() - at))));
    src->state(3);
    src->state(4);
    EXPECT_TRUE(r.states.empty());
    platform.runFor(2);
    ASSERT_EQ(r.states, std::vector<int>{0});
    Picture expected;
    ASSERT_TRUE(referenceJpeg(file, 1, 24, expected));
    EXPECT_TRUE(pictureOf(r.image->getPixMap()) == expected);
    EXPECT_TRUE(ScriptedSource::live().empty());  // the fetcher went with the timer
    r.image->release(r);
  }
  // An error state fails the image; so does a source the network layer cannot make.
  ImageReceiver e;
  createImage(e, ZVUrl("http://127.0.0.1/e.png", false));
  ScriptedSource::live().back()->state(5);
  EXPECT_EQ(e.states, std::vector<int>{2});
  e.image->release(e);
  ScriptedSource::failNext = true;
  ImageReceiver n;
  EXPECT_EQ(createImage(n, ZVUrl("http://127.0.0.1/n.png", false)), nullptr);
}

TEST_F(ImageHeap, BudgetScalesJpegsAndRefusesLargePngs) {
  ImageReceiver j, p;
  createImage(j, fileUrl("go/video-001.jpeg"), false, 32, 10000);  // 61800 bytes: 1/4
  createImage(p, fileUrl("pngsuite/basn2c08.png"), false, 32, 4095);
  platform.runFor(3);
  ASSERT_EQ(j.states, std::vector<int>{0});
  EXPECT_EQ(j.image->getPixMap()->getWidth(), 38u);
  EXPECT_EQ(p.states, std::vector<int>{2});
  j.image->release(j);
  p.image->release(p);
}

TEST_F(ImageHeap, StreamsNeedHttp) {
  ImageReceiver r;
  EXPECT_EQ(ZVGImage::create(r, ZVUrl("https://127.0.0.1/cam", false), true, 0, false, 0), nullptr);
  EXPECT_EQ(ZVGImage::create(r, ZVUrl("file:///cam.mjpeg", false), true, 0, false, 0), nullptr);
  ZVGImage *image = ZVGImage::create(r, ZVUrl("HTTP://127.0.0.1/cam", false), true, 0, false, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->isStream());
  image->release(r);
  // The built-in sources fetch whole files of any scheme the fetcher
  // serves; a stream needs the platform's HTTP manager, absent here.
  ZVGImageSource::setFactory(nullptr);
  EXPECT_EQ(ZVGImage::create(r, ZVUrl("http://127.0.0.1/cam", false), true, 0, false, 0), nullptr);
  image = ZVGImage::create(r, ZVUrl("http://127.0.0.1/a.png", false), false, 0, false, 0);
  ASSERT_NE(image, nullptr);
  image->release(r);
  EXPECT_EQ(ZVGImage::create(r, ZVUrl("ftp://127.0.0.1/a.png", false), false, 0, false, 0), nullptr);
}

TEST_F(ImageHeap, CreationSurvivesEveryAllocationFailure) {
  const ZVUrl url = fileUrl("pngsuite/basn3p08-trns.png");
  sweepAllocations([&] {
    ImageReceiver r, s;
    if (createImage(r, url) == nullptr) return;
    ZVGImage *shared = createImage(s, url);
    platform.runFor(3);
    // One final state for each receiver, or none for a failed share.
    ASSERT_EQ(r.states.size(), 1u);
    if (r.states[0] == 0) {
      Picture expected;
      ASSERT_TRUE(referencePng(readImage("pngsuite/basn3p08-trns.png"), 32, expected));
      EXPECT_TRUE(pictureOf(r.image->getPixMap()) == expected);
    }
    if (shared != nullptr) {
      EXPECT_EQ(s.states, r.states);
      shared->release(s);
    }
    r.image->release(r);
  });
}
