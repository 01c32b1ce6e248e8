// The gzip reader against Debian's gzip (and zlib streams made by Python's
// zlib): what it inflates equals what zcat writes, whole and fed in blocks.
#include "core/internal/ZVMemoryTestSeam.h"
#include "net/ZVGUnzip.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

using namespace zorva;

namespace {

using Buffer = ZVFlexAnchor<char, ZVMallocFlexImplementor>;

// Runs a shell command with `input` on its standard input and answers what
// it writes (the fixtures are made by the real tools, not by this library).
std::string filter(const std::string &command, const std::string &input) {
  char path[] = "/tmp/zvgunzip_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  FILE *f = fdopen(fd, "wb");
  fwrite(input.data(), 1, input.size(), f);
  fclose(f);
  std::string out;
  FILE *p = popen((command + " < " + path + " 2>/dev/null").c_str(), "r");
  char block[65536];
  size_t n;
  while ((n = fread(block, 1, sizeof block, p)) > 0)
    out.append(block, n);
  pclose(p);
  remove(path);
  return out;
}

std::string sampleText(size_t bytes, unsigned seed) {
  static const char *words[] = {"stroke ", "fill ", "gradient ", "path\n", "<svg> ", "0.5 "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < bytes)
    s += words[rng() % 6];
  s.resize(bytes);
  return s;
}

std::string inflateWhole(const std::string &z, ZVGUnzip::Status &status) {
  ZVGUnzip reader(z.data(), static_cast<unsigned int>(z.size()));
  Buffer out;
  status = reader.readIntoFlexAnchor(out, 4096);
  return std::string(out.data ? out.data : "", out.size);
}

// Fed in random blocks through readChunk, as the HTTP connection reads a body.
std::string inflateInBlocks(const std::string &z, unsigned seed, ZVGUnzip::Status &last) {
  std::mt19937 rng(seed);
  ZVGUnzip reader;
  std::string out;
  size_t at = 0;
  last = ZVGUnzip::NeedInput;
  while (at < z.size()) {
    const size_t n = std::min<size_t>(1 + rng() % 3000, z.size() - at);
    reader.setInput(z.data() + at, static_cast<unsigned int>(n));
    at += n;
    for (;;) {
      const char *chunk = nullptr;
      unsigned int produced = 0;
      last = reader.readChunk(chunk, produced);
      if (last != ZVGUnzip::DataProduced)
        break;
      out.append(chunk, produced);
    }
    if (last == ZVGUnzip::Error)
      break;
  }
  return out;
}

struct GzipCase {
  const char *name;
  std::string compressed;
  std::string expected;  // what zcat writes
  ZVGUnzip::Status status;
};

std::vector<GzipCase> gzipCases() {
  const std::string a = sampleText(200000, 1), b = sampleText(7000, 2);
  const std::string a1 = filter("gzip -1 -c", a), a9 = filter("gzip -9 -c", a);
  const std::string b9 = filter("gzip -9 -c", b);
  const std::string zlibStream =
      filter("python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), 6))'", a);
  return {
      {"level 1", a1, a, ZVGUnzip::Complete},
      {"level 9", a9, a, ZVGUnzip::Complete},
      {"members joined with cat", a9 + b9, filter("zcat", a9 + b9), ZVGUnzip::Complete},
      {"trailing garbage", b9 + "garbage!", filter("zcat", b9 + "garbage!"), ZVGUnzip::Complete},
      {"empty input text", filter("gzip -9 -c", ""), "", ZVGUnzip::Complete},
      {"zlib wrapper", zlibStream, a, ZVGUnzip::Complete},
      {"cut short", a9.substr(0, a9.size() / 2), filter("zcat", a9.substr(0, a9.size() / 2)),
       ZVGUnzip::NeedInput},
  };
}

TEST(GUnzip, WholeAndInBlocksEqualZcat) {
  ZVTestPlatform platform;
  for (const GzipCase &c : gzipCases()) {
    SCOPED_TRACE(c.name);
    ZVGUnzip::Status status;
    const std::string whole = inflateWhole(c.compressed, status);
    EXPECT_EQ(status, c.status);
    if (c.status == ZVGUnzip::Complete) {
      EXPECT_TRUE(whole == c.expected);
    }
    for (unsigned seed = 1; seed <= 3; ++seed) {
      ZVGUnzip::Status last;
      const std::string blocks = inflateInBlocks(c.compressed, seed, last);
      EXPECT_EQ(last, c.status == ZVGUnzip::Complete ? ZVGUnzip::Complete : ZVGUnzip::NeedInput);
      // A cut stream gives what zcat writes of it before its complaint.
      EXPECT_TRUE(blocks == c.expected) << "seed " << seed;
    }
  }
  EXPECT_EQ(platform.output(LOG_ERROR), "");
}

TEST(GUnzip, RandomBytesFailWithZlibsCode) {
  ZVTestPlatform platform;
  const std::string junk = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03" + std::string(64, '\xff');
  ZVGUnzip::Status status;
  inflateWhole(junk, status);
  EXPECT_EQ(status, ZVGUnzip::Error);
  EXPECT_EQ(platform.output(LOG_ERROR), "gzip inflate err -3\n");

  platform.clearOutput();
  inflateWhole("not a gzip stream at all", status);
  EXPECT_EQ(status, ZVGUnzip::Error);
  EXPECT_EQ(platform.output(LOG_ERROR), "gzip inflate err -3\n");
}

TEST(GUnzip, StepAnswersBeforeZlibWithoutInput) {
  ZVTestPlatform platform;
  ZVGUnzip reader;
  char out[16];
  unsigned int produced = 99;
  EXPECT_EQ(reader.inflateStep(out, sizeof out, produced), ZVGUnzip::NeedInput);
  EXPECT_EQ(produced, 0u);
  const std::string z = filter("gzip -c", "hi");
  reader.setInput(z.data(), static_cast<unsigned int>(z.size()));
  EXPECT_EQ(reader.inflateStep(out, sizeof out, produced), ZVGUnzip::DataProduced);
  EXPECT_EQ(std::string(out, produced), "hi");
  EXPECT_EQ(reader.inflateStep(out, sizeof out, produced), ZVGUnzip::Complete);
  EXPECT_EQ(reader.inflateStep(out, sizeof out, produced), ZVGUnzip::Complete);
}

// The second member's magic bytes arrive in two blocks, and a lone 0x1f at
// the very end is garbage, as zcat reads it.
TEST(GUnzip, MemberMagicSplitAcrossBlocks) {
  ZVTestPlatform platform;
  const std::string m1 = filter("gzip -c", "first\n"), m2 = filter("gzip -c", "second\n");
  const std::string joined = m1 + m2;
  const size_t cut = m1.size() + 1;  // between 0x1f and 0x8b
  ZVGUnzip reader;
  std::string out;
  const char *chunk;
  unsigned int produced;
  ZVGUnzip::Status s = ZVGUnzip::NeedInput;
  for (const std::string &block : {joined.substr(0, cut), joined.substr(cut), std::string("\x1f")}) {
    reader.setInput(block.data(), static_cast<unsigned int>(block.size()));
    while ((s = reader.readChunk(chunk, produced)) == ZVGUnzip::DataProduced)
      out.append(chunk, produced);
  }
  EXPECT_EQ(out, "first\nsecond\n");
  EXPECT_EQ(s, ZVGUnzip::Complete);
}

TEST(GUnzip, ReadChunkAllocatesNothing) {
  ZVTestPlatform platform;
  const std::string text = sampleText(100000, 7);
  const std::string z = filter("gzip -c", text);
  ZVGUnzip reader(z.data(), static_cast<unsigned int>(z.size()));
  std::string out;
  const char *chunk;
  unsigned int produced;
  // zlib takes its window at the first inflate; from then on nothing.
  ASSERT_EQ(reader.readChunk(chunk, produced), ZVGUnzip::DataProduced);
  out.append(chunk, produced);
  const unsigned long before = ZVMemoryTestSeam::allocations();
  while (reader.readChunk(chunk, produced) == ZVGUnzip::DataProduced)
    out.append(chunk, produced);
  EXPECT_EQ(ZVMemoryTestSeam::allocations(), before);
  EXPECT_TRUE(out == text);
}

TEST(GUnzip, AllocationFailuresAnswerError) {
  ZVTestPlatform platform;
  const std::string text = sampleText(50000, 3);
  const std::string z = filter("gzip -c", text);
  zv_test::sweepAllocations([&] {
    ZVGUnzip *reader = new ZVGUnzip(z.data(), static_cast<unsigned int>(z.size()));
    if (!reader)
      return;
    Buffer out;
    const ZVGUnzip::Status s = reader->readIntoFlexAnchor(out, 8192);
    if (s == ZVGUnzip::Complete)
      EXPECT_TRUE(std::string(out.data, out.size) == text);
    else
      EXPECT_EQ(s, ZVGUnzip::Error);
    delete reader;
  });
}

}  // namespace
