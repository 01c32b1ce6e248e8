// The motion-JPEG frame splitter and the stream image over a scripted
// stream: multipart bodies, EXIF thumbnails, frames split across reads,
// streams cut mid-frame, receivers that join late; and one stream over
// loopback HTTP through the built-in source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/internal/ZVMemoryTestSeam.h"
#include "net/ZVHttpConnection.h"
#include "net/ZVSocketCollection.h"
#include "graphics/ZVPixMap.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/RunUntil.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/text_image/DecoderTestSupport.h"
#include "tests/text_image/ImageHeapTestSupport.h"
#include "tests/text_image/ImageTestSupport.h"
#include "text_image/images/ZVGMotionJpegSplitter.h"
#include "text_image/images/ZVGStreamImage.h"

using namespace zorva;
using namespace zv_test;

namespace {

struct Frames : ZVGMotionJpegSplitter::Listener {
  void frameReady(const char *bytes, uint32_t length) override { frames.emplace_back(bytes, length); }
  std::vector<std::string> frames;
};

std::string bytesOf(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }

// A JPEG whose APP1 segment carries an EXIF thumbnail (a JPEG of its own).
std::string withThumbnail(const std::string &jpeg, const std::string &thumbnail) {
  const std::string payload = std::string("Exif\0\0", 6) + thumbnail;
  const size_t length = payload.size() + 2;
  std::string out = "\xFF\xD8\xFF\xE1";
  out += static_cast<char>(length >> 8);
  out += static_cast<char>(length & 255);
  return out + payload + jpeg.substr(2);
}

std::string multipart(const std::vector<std::string> &frames) {
  std::string body;
  for (const std::string &f : frames)
    body += "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(f.size()) + "\r\n\r\n" + f + "\r\n";
  return body;
}

std::vector<std::string> split(const std::string &body, size_t piece) {
  Frames out;
  ZVGMotionJpegSplitter splitter(out);
  for (size_t at = 0; at < body.size(); at += piece)
    EXPECT_TRUE(splitter.feed(body.data() + at, static_cast<uint32_t>(std::min(piece, body.size() - at))));
  return out.frames;
}

}  // namespace

TEST(MotionJpegSplitter, AFrameEndsBeforeTheNextStart) {
  Frames out;
  ZVGMotionJpegSplitter splitter(out);
  EXPECT_EQ(splitter.getState(), ZVGMotionJpegSplitter::SEEK);
  ASSERT_TRUE(splitter.feed("xx\xFF\xD8" "ab\xFF\xD8" "c", 9));
  ASSERT_EQ(out.frames.size(), 1u);
  EXPECT_EQ(out.frames[0], std::string("\xFF\xD8" "ab"));
  EXPECT_EQ(std::string(splitter.getFrameBytes(), splitter.getFrameLength()), std::string("\xFF\xD8" "c"));
}

TEST(MotionJpegSplitter, WholeFramesSurviveEveryChunking) {
  const std::string a = bytesOf(makeJpeg(64, 48, false)), b = bytesOf(makeJpeg(40, 30, true));
  const std::string thumb = withThumbnail(bytesOf(makeJpeg(96, 64, false)), bytesOf(makeJpeg(16, 12, false)));
  const std::vector<std::string> frames = {a, thumb, b, thumb};
  for (const std::string &body : {multipart(frames), a + thumb + b + thumb}) {
    for (size_t piece : {1u, 2u, 3u, 7u, 64u, 1000u, 100000u}) {
      SCOPED_TRACE(piece);
      EXPECT_EQ(split(body, piece), frames);
    }
    // Two reads, cut at every place of the first frames.
    for (size_t cut = 1; cut < a.size() + 200; ++cut) {
      Frames out;
      ZVGMotionJpegSplitter splitter(out);
      ASSERT_TRUE(splitter.feed(body.data(), static_cast<uint32_t>(cut)));
      ASSERT_TRUE(splitter.feed(body.data() + cut, static_cast<uint32_t>(body.size() - cut)));
      ASSERT_EQ(out.frames, frames) << cut;
    }
  }
}

TEST(MotionJpegSplitter, AFailedAllocationDropsTheFrame) {
  const std::string body = multipart({bytesOf(makeJpeg(32, 32, false))});
  sweepAllocations([&] {
    Frames out;
    ZVGMotionJpegSplitter splitter(out);
    bool ok = true;
    for (size_t at = 0; at < body.size(); at += 100)
      ok = splitter.feed(body.data() + at, static_cast<uint32_t>(std::min<size_t>(100, body.size() - at))) && ok;
    if (ok) {
      EXPECT_EQ(out.frames.size(), 1u);
    }
  });
}

namespace {

class StreamImage : public ::testing::Test {
protected:
  void SetUp() override { ZVGImageSource::setFactory(ScriptedSource::factory); }
  void TearDown() override {
    ZVGImageSource::setFactory(nullptr);
    EXPECT_EQ(ZVGImage::getFirst(), nullptr);
  }
  ZVGImage *open(ImageReceiver &r, bool accelerated = false, uint8_t depth = 0) {
    r.image = ZVGImage::create(r, ZVUrl("http://127.0.0.1:8080/cam.mjpeg", false), true, 0, accelerated, depth);
    return r.image;
  }
  CountingPlatform platform;
};

}  // namespace

TEST_F(StreamImage, EveryReceiverHearsEveryFrame) {
  const std::vector<uint8_t> one = makeJpeg(48, 32, false), two = makeJpeg(48, 32, true);
  ImageReceiver a, b;
  ASSERT_NE(open(a), nullptr);
  ASSERT_EQ(ScriptedSource::live().size(), 1u);
  ScriptedSource *src = ScriptedSource::live().back();
  EXPECT_TRUE(src->stream);
  const std::string body = multipart({bytesOf(one), bytesOf(two), bytesOf(one)});
  // The first frame, split across two reads.
  const size_t firstEnd = body.find("\r\n--frame", 10);
  ASSERT_TRUE(src->body(body.substr(0, 100)));
  ASSERT_TRUE(src->body(body.substr(100, firstEnd - 100)));
  platform.runFor(1);
  ASSERT_EQ(a.states, std::vector<int>{1});
  Picture expected;
  ASSERT_TRUE(referenceJpeg(one, 1, 32, expected));
  EXPECT_TRUE(pictureOf(a.image->getPixMap()) == expected);

  // b joins: it hears the current frame, and a is not silenced.
  EXPECT_EQ(open(b), a.image);
  platform.runFor(1);
  EXPECT_EQ(b.states, std::vector<int>{0});
  const size_t secondEnd = body.find("\r\n--frame", firstEnd + 10);
  ASSERT_TRUE(src->body(body.substr(firstEnd, secondEnd - firstEnd)));
  platform.runFor(1);
  ASSERT_TRUE(src->body(body.substr(secondEnd)));
  platform.runFor(1);
  EXPECT_EQ(a.states, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(b.states, (std::vector<int>{0, 1, 1}));
  // Frames that arrive within one pass: the newest replaces the pending one.
  ASSERT_TRUE(src->body(body + body));
  platform.runFor(1);
  EXPECT_EQ(a.states, (std::vector<int>{1, 1, 1, 1}));
  ASSERT_TRUE(referenceJpeg(one, 1, 32, expected));
  EXPECT_TRUE(pictureOf(a.image->getPixMap()) == expected);
  b.image->release(b);
  a.image->release(a);
  EXPECT_TRUE(ScriptedSource::live().empty());
}

TEST_F(StreamImage, FramesWithThumbnailsDecodeWhole) {
  const std::vector<uint8_t> main = makeJpeg(96, 64, false);
  const std::string frame = withThumbnail(bytesOf(main), bytesOf(makeJpeg(16, 12, false)));
  ImageReceiver r;
  open(r, false, 16);
  ASSERT_TRUE(ScriptedSource::live().back()->body(frame));
  platform.runFor(1);
  ASSERT_EQ(r.states, std::vector<int>{1});
  Picture expected;
  ASSERT_TRUE(referenceJpeg(main, 1, 16, expected));
  EXPECT_TRUE(pictureOf(r.image->getPixMap()) == expected);
  r.image->release(r);
}

TEST_F(StreamImage, ACutStreamStaysSilentAndABrokenFrameFails) {
  const std::string frame = bytesOf(makeJpeg(32, 32, false));
  ImageReceiver r;
  open(r);
  ScriptedSource *src = ScriptedSource::live().back();
  ASSERT_TRUE(src->body(frame + frame.substr(0, frame.size() / 2)));  // the second is cut
  platform.runFor(3);
  EXPECT_EQ(r.states, std::vector<int>{1});
  EXPECT_NE(static_cast<ZVGStreamImage *>(r.image)->getSplitterState(), ZVGMotionJpegSplitter::SEEK);
  r.image->release(r);
  // A frame whose data is not a JPEG fails the image and empties its list.
  open(r);
  src = ScriptedSource::live().back();
  ASSERT_TRUE(src->body(frame + std::string("\xFF\xD8" "garbage\xFF\xD9", 11)));
  platform.runFor(1);
  EXPECT_EQ(r.states, (std::vector<int>{1, 2}));
  EXPECT_EQ(r.image->getReceiverCount(), 0u);
  r.image->release(r);
}

TEST_F(StreamImage, AcceleratedFramesAreBookedInVideoMemory) {
  platform.verbose = true;
  ImageReceiver r;
  open(r, true);
  const std::string frame = bytesOf(makeJpeg(32, 16, false));
  ASSERT_TRUE(ScriptedSource::live().back()->body(frame + frame));
  platform.runFor(1);
  ASSERT_EQ(r.states, std::vector<int>{1});
  EXPECT_EQ(r.image->getPixMap()->getMemoryType(), ZVPixMap::MEMORY_VIDEO);
  EXPECT_EQ(platform.trackerGetMemoryUse(ZVPlatform::TRACKER_VIDEO), 32u * 16 * 4);
  EXPECT_EQ(platform.output(LOG_PROGRESS), "");  // frames are not logged as they come
  r.image->release(r);
  EXPECT_EQ(platform.output(LOG_PROGRESS), "Image heap: Removing 2048 bytes from the Video heap. Total size 0 bytes (0 MB).\n");
  EXPECT_EQ(platform.trackerGetMemoryUse(ZVPlatform::TRACKER_VIDEO), 0u);
}

TEST_F(StreamImage, RunningOutOfMemoryDropsTheRequest) {
  const std::string body = multipart({bytesOf(makeJpeg(32, 32, false)), bytesOf(makeJpeg(32, 32, false))});
  sweepAllocations([&] {
    ImageReceiver r;
    if (open(r) == nullptr) return;
    ScriptedSource *src = ScriptedSource::live().back();
    bool ok = true;
    for (size_t at = 0; ok && at < body.size(); at += 500)
      ok = src->body(body.substr(at, 500));
    platform.runFor(2);
    if (!ok) {
      EXPECT_TRUE(ScriptedSource::live().empty());
    }
    r.image->release(r);
  });
}

TEST(StreamImageHttp, FramesArriveOverLoopbackThroughTheBuiltInSource) {
  CountingPlatform platform;
  ASSERT_TRUE(platform.initialise());
  ASSERT_TRUE(platform.initialiseGlobals());
  const std::vector<uint8_t> one = makeJpeg(48, 32, false);
  ScriptServer server;
  ScriptAction a;
  a.reply = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
            "Connection: close\r\n\r\n" + multipart({bytesOf(one), bytesOf(one)});
  a.step = 700;  // frames split across reads
  a.close = true;
  server.route("/cam.mjpeg", {a});
  ASSERT_TRUE(server.start());
  ImageReceiver r;
  r.image = ZVGImage::create(r, ZVUrl(server.url("/cam.mjpeg").c_str(), false), true, 0, false, 0);
  ASSERT_NE(r.image, nullptr);
  ASSERT_TRUE(runUntil([&] { return r.states.size() >= 1 && r.image->getPixMap(); },
                       std::chrono::seconds(20), [&] {
                         platform.advance(1);
                         platform.pump();
                         if (ZVPollSocketCollection *sockets = ZVPollSocketCollection::current())
                           sockets->pollOnce(1);
                       }));
  EXPECT_EQ(r.states[0], 1);
  Picture expected;
  ASSERT_TRUE(referenceJpeg(one, 1, 32, expected));
  EXPECT_TRUE(pictureOf(r.image->getPixMap()) == expected);
  r.image->release(r);
  EXPECT_EQ(ZVGImage::getFirst(), nullptr);
  platform.finalise();
  EXPECT_EQ(ZVHttpConnection::getLiveCount(), 0);
  platform.pump();
  EXPECT_EQ(ZVPosixSocket::openCount(), 0);
}
