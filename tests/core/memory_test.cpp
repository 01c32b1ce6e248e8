#include "core/internal/ZVMemoryTestSeam.h"
#include "core/ZVDeletedCheck.h"
#include "core/ZVMemory.h"
#include "core/ZVOwnedPtr.h"
#include "core/internal/ZVMemoryTestSeam.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zorva;

TEST(Allocator, ZeroSizesStillGiveABlock) {
  void *p = zvmalloc(0);
  ASSERT_NE(p, nullptr);
  void *q = zvrealloc(p, 0);  // must not free
  ASSERT_NE(q, nullptr);
  static_cast<char *>(q)[0] = 1;
  zvfree(q);
  zvfree(nullptr);
}

TEST(Allocator, ReallocKeepsContentsAndNullActsAsMalloc) {
  char *p = static_cast<char *>(zvrealloc(nullptr, 4));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abcd", 4);
  p = static_cast<char *>(zvrealloc(p, 4096));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
  zvfree(p);
}

// Resizes inside the block's own size class answer the block itself; every
// resize, in place or not, keeps the contents and counts as an allocation.
TEST(Allocator, ReallocByOneByteUpAndDownKeepsContents) {
  unsigned char *p = static_cast<unsigned char *>(zvmalloc(1));
  ASSERT_NE(p, nullptr);
  p[0] = 0;
  for (unsigned int n = 2; n <= 5000; ++n) {
    const unsigned long before = ZVMemoryTestSeam::allocations();
    p = static_cast<unsigned char *>(zvrealloc(p, n));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ZVMemoryTestSeam::allocations(), before + 1);
    p[n - 1] = static_cast<unsigned char>(n);
  }
  for (unsigned int n = 5000; n >= 1; --n) {
    p = static_cast<unsigned char *>(zvrealloc(p, n));
    ASSERT_NE(p, nullptr);
    for (unsigned int i = 1; i < n; i += 97) ASSERT_EQ(p[i], static_cast<unsigned char>(i + 1)) << n;
    ASSERT_EQ(p[n - 1], n == 1 ? 0 : static_cast<unsigned char>(n));
  }
  zvfree(p);
}

TEST(Allocator, CallocZeroFillsAndRejectsOverflow) {
  unsigned char *p = static_cast<unsigned char *>(zvcalloc(16, 16));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(p[i], 0);
  zvfree(p);
  EXPECT_EQ(zvcalloc(0x10000, 0x10000), nullptr);
  EXPECT_EQ(zvcalloc(0xFFFFFFFFu, 2), nullptr);
  void *z = zvcalloc(0, 5);
  EXPECT_NE(z, nullptr);
  zvfree(z);
}

TEST(Allocator, SeamFailsOnceOrForeverAndCountsLiveBlocks) {
  long live = ZVMemoryTestSeam::liveBlocks();
  ZVMemoryTestSeam::failAfter(1);
  void *a = zvmalloc(8);
  void *b = zvmalloc(8);
  void *c = zvmalloc(8);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  ZVMemoryTestSeam::failAfter(0, true);
  EXPECT_EQ(zvmalloc(1), nullptr);
  EXPECT_EQ(zvrealloc(a, 64), nullptr);  // a stays valid
  ZVMemoryTestSeam::disarm();
  EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live + 2);
  zvfree(a);
  zvfree(c);
  EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);
}

namespace {
struct Watched {
  ZV_MEMORY_OPERATORS
  ZVDeletedCheckHook hook;
};
}  // namespace

TEST(DeletedCheck, ObjectDeletedWhileGuarded) {
  Watched *w = new Watched;
  ZVDeletedCheck guard(w->hook);
  EXPECT_FALSE(guard.wasDeleted());
  delete w;
  EXPECT_TRUE(guard.wasDeleted());
}

TEST(DeletedCheck, GuardEndsFirstThenObjectIsDeleted) {
  Watched *w = new Watched;
  { ZVDeletedCheck guard(w->hook); }
  EXPECT_EQ(w->hook.check, nullptr);
  delete w;
}

TEST(DeletedCheck, NestedGuardsAllSeeTheDeletion) {
  Watched *w = new Watched;
  ZVDeletedCheck outer(w->hook);
  {
    ZVDeletedCheck inner(w->hook);
    EXPECT_FALSE(inner.wasDeleted());
  }
  EXPECT_EQ(w->hook.check, &outer);
  ZVDeletedCheck inner2(w->hook);
  delete w;
  EXPECT_TRUE(inner2.wasDeleted());
  EXPECT_TRUE(outer.wasDeleted());
}

TEST(ClassStorage, FailedNewYieldsNullAndRunsNoConstructor) {
  ZVMemoryTestSeam::failAfter(0);
  Watched *w = new Watched;
  ZVMemoryTestSeam::disarm();
  EXPECT_EQ(w, nullptr);
}

namespace {

// Counts its destructions, allocated through the library operators.
struct Counted {
  ZV_MEMORY_OPERATORS
  explicit Counted(int *deaths) : m_deaths(deaths) {}
  ~Counted() { ++*m_deaths; }
  int *m_deaths;
};

}  // namespace

TEST(OwnedPtr, DeletesOnceAtScopeEndOrResetAndNeverAfterRelease) {
  int deaths = 0;
  {
    ZVOwnedPtr<Counted> owner(new Counted(&deaths));
    EXPECT_TRUE(owner);
    owner.reset(new Counted(&deaths));  // the first goes at once
    EXPECT_EQ(deaths, 1);
  }
  EXPECT_EQ(deaths, 2);
  Counted *kept = nullptr;
  {
    ZVOwnedPtr<Counted> owner(new Counted(&deaths));
    kept = owner.release();
    EXPECT_FALSE(owner);
    EXPECT_EQ(owner.get(), nullptr);
  }
  EXPECT_EQ(deaths, 2);
  delete kept;
  EXPECT_EQ(deaths, 3);
  ZVOwnedPtr<Counted> empty;  // owning nothing is fine
  empty.reset();
}
