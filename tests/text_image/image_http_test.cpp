// An image fetched over loopback HTTP through the built-in source: the
// fetcher's asynchronous GET against the scripted server, decoded as the
// file itself decodes; an error answer fails the image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ZVConfigDB.h"
#include "graphics/ZVPixMap.h"
#include "net/ZVHttpConnection.h"
#include "net/ZVSocketCollection.h"
#include "tests/support/RunUntil.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/text_image/DecoderTestSupport.h"
#include "tests/text_image/ImageHeapTestSupport.h"
#include "tests/text_image/ImageTestSupport.h"
#include "text_image/images/ZVGFetcherImage.h"
#include "text_image/images/ZVGImage.h"

using namespace zorva;
using namespace std::chrono_literals;
using namespace zv_test;

namespace {

std::string response(const std::string &status, const std::string &body) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nContent-Type: image/png\r\n\r\n" + body;
}

TEST(ImageHttp, PngOverLoopbackDecodesAndAnErrorAnswerFails) {
  ZVGFetcherImage::forgetConfiguration();
  CountingPlatform platform;
  ASSERT_TRUE(platform.initialise());
  ASSERT_TRUE(platform.initialiseGlobals());
  const std::vector<uint8_t> file = readImage("pngsuite/basn6a08.png");
  const std::string png(file.begin(), file.end());
  ScriptServer server;
  ScriptAction ok, missing;
  ok.reply = response("200 OK", png);
  ok.step = 512;  // the body arrives in pieces
  missing.reply = response("404 Not Found", png);
  server.route("/a.png", {ok});
  server.route("/gone.png", {missing});
  ASSERT_TRUE(server.start());
  auto run = [&](ImageReceiver &r) {
    return runUntil([&] { return !r.states.empty(); }, 20s, [&] {
      platform.advance(1);
      platform.pump();
      if (ZVPollSocketCollection *sockets = ZVPollSocketCollection::current())
        sockets->pollOnce(1);
    });
  };
  ImageReceiver r;
  r.image = ZVGImage::create(r, ZVUrl(server.url("/a.png").c_str(), false), false, 0, false, 0);
  ASSERT_NE(r.image, nullptr);
  ASSERT_TRUE(run(r));
  EXPECT_EQ(r.states, std::vector<int>{0});
  ASSERT_NE(r.image->getPixMap(), nullptr);
  EXPECT_EQ(r.image->getType(), ZVGImage::TYPE_PNG);
  Picture expected;
  ASSERT_TRUE(referencePng(file, 32, expected));
  EXPECT_TRUE(pictureOf(r.image->getPixMap()) == expected);
  r.image->release(r);

  ImageReceiver e;
  e.image = ZVGImage::create(e, ZVUrl(server.url("/gone.png").c_str(), false), false, 0, false, 0);
  ASSERT_NE(e.image, nullptr);
  ASSERT_TRUE(run(e));
  EXPECT_EQ(e.states, std::vector<int>{2});
  EXPECT_TRUE(e.image->hasFailed());
  e.image->release(e);
  EXPECT_EQ(ZVGImage::getFirst(), nullptr);

  platform.finalise();
  EXPECT_EQ(ZVHttpConnection::getLiveCount(), 0);
  platform.pump();
  EXPECT_EQ(ZVPosixSocket::openCount(), 0);
}

}  // namespace
