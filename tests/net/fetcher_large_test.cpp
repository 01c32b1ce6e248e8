// A 256 MiB body through the fetcher's host handle, from nginx on loopback
// over HTTPS (a test CA's certificate) and plain HTTP, on the queued and
// the private road: every byte arrives in order (SHA-256 of the buffer
// against the file's), one final state, and the buffer grows without
// copying itself over and over (its moves copy at most twice the body
// and the process's peak memory stays near one body).  The file is a
// counter pattern written once; nginx reads it from the page cache.
//
// Under AddressSanitizer the peak is not checked: its allocator keeps
// freed blocks in quarantine.
#include "net/ZVFetcherPublic.h"

#include "core/ZVConfigDB.h"
#include "net/ZVFetcherReceiver.h"
#include "net/ZVHttpConnection.h"
#include "net/ZVSocketCollection.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RunUntil.h"
#include "tests/support/TlsTestServers.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_UNDER_ASAN 1
#endif
#endif

using namespace zorva;
using namespace std::chrono_literals;

namespace {

const uint32_t kBody = uint32_t(256) << 20;

typedef std::string Digest;

Digest sha256(const void *bytes, size_t length) {
  unsigned char out[32];
  unsigned int n = 0;
  EVP_Digest(bytes, length, out, &n, EVP_sha256(), nullptr);
  return Digest(reinterpret_cast<char *>(out), n);
}

// Writes `path` as kBody bytes of 64-bit counters (no two records alike, so
// a lost, doubled or reordered piece changes the digest); answers the
// file's SHA-256, or "" when writing failed.
Digest writePattern(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return "";
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::string chunk(1 << 20, '\0');
  uint64_t counter = 0;
  bool ok = true;
  for (uint32_t written = 0; ok && written < kBody; written += chunk.size()) {
    for (size_t i = 0; i < chunk.size(); i += 8, ++counter) {
      const uint64_t v = counter * 0x9E3779B97F4A7C15ull;
      std::memcpy(&chunk[i], &v, 8);
    }
    EVP_DigestUpdate(ctx, chunk.data(), chunk.size());
    ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
  }
  unsigned char out[32];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, out, &n);
  EVP_MD_CTX_free(ctx);
  ok = std::fclose(f) == 0 && ok;
  return ok ? Digest(reinterpret_cast<char *>(out), n) : "";
}

long peakKiB() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Counts the final states and how often the buffer's block moved.
struct Receiver : ZVFetcherReceiver {
  void stateChanged(ZVFetcher *, int state) override {
    if (state >= 4) {
      ++finals;
      last = state;
    }
  }
  bool dataReceived(ZVFetcher *, uint32_t total) override {
    const char *now = handle ? handle->getBuffer() : nullptr;
    if (now != block) {
      copied += this->total;  // what the block held before this piece
      block = now;
    }
    EXPECT_GE(total, this->total);
    this->total = total;
    return true;
  }
  bool headerLine(ZVFetcher *, const ZVString &) override { return true; }
  void restarted() override {}

  ZVFetcherPublic *handle = nullptr;
  const char *block = nullptr;
  int finals = 0, last = 0;
  uint32_t total = 0;
  uint64_t copied = 0;  // bytes the buffer's moves copied
};

class FetcherLargeTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { gCa = new zv_test::TestCa(); }
  static void TearDownTestSuite() {
    delete gCa;
    gCa = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(gCa->ok());
    ZVConfigDB::instance()->set("ssl.cafile", gCa->path("root.pem").c_str());
    ASSERT_TRUE(platform.initialise());
    ASSERT_TRUE(platform.initialiseGlobals());
  }
  void TearDown() override {
    platform.finalise();
    EXPECT_EQ(ZVHttpConnection::getLiveCount(), 0);
    platform.pump();
    EXPECT_EQ(ZVPosixSocket::openCount(), 0);
  }

  static zv_test::TestCa *gCa;
  ZVTestPlatform platform;
};

zv_test::TestCa *FetcherLargeTest::gCa = nullptr;

TEST_F(FetcherLargeTest, QuarterGigabyteArrivesWholeOverHttpsAndHttp) {
  if (!zv_test::NginxServer::available())
    GTEST_SKIP() << "nginx is not installed";
  zv_test::NginxServer tls;
  tls.useTls(gCa->path("localhost.pem"), gCa->path("localhost.key"));
  tls.addFile("small", "s");  // makes www/
  const std::string file = tls.folder() + "/www/big";
  const Digest expected = writePattern(file);
  ASSERT_EQ(expected.size(), 32u);
  ASSERT_TRUE(tls.start());
  // The plain server serves the same file.
  zv_test::NginxServer plain;
  plain.addServerLines("location = /big { alias " + file + "; }\n");
  ASSERT_TRUE(plain.start());

  struct Case {
    const zv_test::NginxServer *server;
    bool async;
  } cases[] = {{&tls, true}, {&tls, false}, {&plain, true}};
  for (const Case &c : cases) {
    const std::string url = c.server->url("/big");
    SCOPED_TRACE(url + (c.async ? " queued" : " private"));
    const long peakBefore = peakKiB();
    Receiver r;
    r.handle = ZVFetcherPublic::create(ZVString("GET"), r, ZVUrl(url.c_str(), true),
                                       ZVString("text/plain"), ZVString(), ZVString(), c.async);
    ASSERT_TRUE(r.handle);
    ASSERT_TRUE(r.handle->startFetch());
    EXPECT_TRUE(zv_test::runUntil([&] { return r.finals > 0; }, 120s, [this] {
      platform.advance(1);
      if (platform.pump() == 0)
        if (ZVPollSocketCollection *sockets = ZVPollSocketCollection::current())
          sockets->pollOnce(1);
    }));
    EXPECT_EQ(r.finals, 1);
    EXPECT_EQ(r.last, 4);
    EXPECT_EQ(r.handle->getHttpStatus(), 200u);
    ASSERT_EQ(r.handle->getBufferSize(), kBody);
    EXPECT_EQ(r.total, kBody);
    EXPECT_TRUE(sha256(r.handle->getBuffer(), r.handle->getBufferSize()) == expected);
    // Doubling copies each byte at most twice more (the sum of the sizes
    // it moved at); growing by each piece would copy it many times.
    EXPECT_LE(r.copied, 2 * uint64_t(kBody));
    ZVFetcherPublic::destroy(r.handle);
#ifndef ZV_UNDER_ASAN
    // One body, a block being moved beside it, and the rest of the run.
    EXPECT_LT(peakKiB() - peakBefore, long(kBody / 1024) * 2 + 64 * 1024);
#endif
  }
}

}  // namespace
