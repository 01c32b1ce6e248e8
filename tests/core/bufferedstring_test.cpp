#include "core/internal/ZVMemoryTestSeam.h"
#include "core/ZVBufferedString.h"
#include "core/ZVFlexAnchor.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"
#include "tests/support/AllocationSweep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace zorva;

namespace {
using ByteAnchor = ZVFlexAnchor<char, ZVMallocFlexImplementor>;

std::string contents(const ZVBufferedString &b) {
  return b.getLength() ? std::string(b.getChars(), b.getLength()) : std::string();
}
}  // namespace

TEST(FlexAnchor, ResizeKeepsBytesAndZeroFrees) {
  long live = ZVMemoryTestSeam::liveBlocks();
  {
    ByteAnchor a;
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.size, 0u);
    ASSERT_TRUE(a.resize(4));
    std::memcpy(a.lock(), "abcd", 4);
    a.unlock();
    EXPECT_EQ(a.lockCount, 0u);
    ASSERT_TRUE(a.resize(1000));
    EXPECT_EQ(std::memcmp(a.data, "abcd", 4), 0);

    ZVMemoryTestSeam::failAfter(0);
    char *old = a.data;
    EXPECT_FALSE(a.resize(5000));
    ZVMemoryTestSeam::disarm();
    EXPECT_EQ(a.data, old);
    EXPECT_EQ(a.size, 1000u);

    ASSERT_TRUE(a.resize(0));
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.size, 0u);
    EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);
    ASSERT_TRUE(a.resize(0));  // nothing to free
    ASSERT_TRUE(a.resize(16));
  }
  EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);  // the destructor frees
}

TEST(BufferedString, ReserveGrowsInWholeIncrements) {
  struct Case {
    unsigned int increment, need, capacity;
  } cases[] = {
      {256, 300, 512}, {256, 256, 512}, {256, 255, 256}, {256, 1, 256},
      {0, 300, 300},   {0, 1, 1},       {100, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.increment << " / " << c.need);
    ZVBufferedString b(c.increment);
    ASSERT_TRUE(b.reserve(c.need));
    EXPECT_EQ(b.getCapacity(), c.capacity);
  }
  ZVBufferedString b(256);
  ASSERT_TRUE(b.append(ZVSubString("0123456789")));
  ASSERT_TRUE(b.reserve(246));  // need 256 fits the 256 there
  EXPECT_EQ(b.getCapacity(), 256u);
  ASSERT_TRUE(b.reserve(247));
  EXPECT_EQ(b.getCapacity(), 512u);
}

TEST(BufferedString, AppendsEveryForm) {
  ZVBufferedString b(8);
  EXPECT_TRUE(b.append("GET "));
  EXPECT_TRUE(b.append(ZVString("/index")));
  EXPECT_TRUE(b.append('?'));
  EXPECT_TRUE(b.append(ZVSubString("q=1&rest", 3)));
  EXPECT_TRUE(b.append(static_cast<const char *>(nullptr)));
  EXPECT_TRUE(b.append(ZVString()));
  EXPECT_TRUE(b.append(""));
  EXPECT_EQ(contents(b), "GET /index?q=1");
  EXPECT_EQ(b.getCapacity(), 16u);
  EXPECT_EQ(b.anchor.lockCount, 0u);
  // Bytes taken from the buffer itself survive its growth.
  EXPECT_TRUE(b.append(ZVSubString(b.getChars(), b.getLength())));
  EXPECT_EQ(contents(b), "GET /index?q=1GET /index?q=1");
}

TEST(BufferedString, FailedAppendLeavesTheBufferAsItWas) {
  zv_test::sweepAllocations([] {
    ZVBufferedString b(4);
    std::string expected;
    for (const char *piece : {"ab", "cdef", "g", "hijklmnop"}) {
      if (b.append(piece))
        expected += piece;
      EXPECT_EQ(contents(b), expected);
      if (!b.append('!'))
        continue;
      expected += '!';
    }
    EXPECT_EQ(contents(b), expected);
    EXPECT_EQ(b.anchor.lockCount, 0u);
  });
}
