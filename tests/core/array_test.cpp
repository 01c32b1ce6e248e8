#include "core/internal/ZVMemoryTestSeam.h"
#include "core/ZVAncestorPaths.h"
#include "core/ZVArray.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"
#include "tests/support/AllocationSweep.h"

#include <gtest/gtest.h>

#include <string>

using namespace zorva;

namespace {

struct Counts {
  unsigned long allocations;
  long live;
};
Counts now() { return {ZVMemoryTestSeam::allocations(), ZVMemoryTestSeam::liveBlocks()}; }

// An element that records its destruction.  All-zero is its empty state.
struct Tracked {
  static int log[16];
  static int logged;
  int id;
  Tracked(int i) : id(i) {}
  Tracked(const Tracked &o) : id(o.id) {}
  Tracked &operator=(const Tracked &o) {
    id = o.id;
    return *this;
  }
  ~Tracked() {
    if (logged < 16)
      log[logged++] = id;
  }
};
int Tracked::log[16];
int Tracked::logged;

template <class Array> std::string joined(const Array &a) {
  std::string out;
  for (unsigned int i = 0; i < a.getCount(); ++i) {
    if (i)
      out += ',';
    if (a[i].getLength())
      out.append(a[i].getChars(), a[i].getLength());
  }
  return out;
}

}  // namespace

TEST(ArrayGrowth, ExactFormReallocatesToCountPlusOneAndFreesWhenEmpty) {
  Counts start = now();
  {
    ZVArray<int, 1> a;
    EXPECT_EQ(a.getData(), nullptr);
    ASSERT_TRUE(a.append(1));
    EXPECT_EQ(now().allocations, start.allocations + 1);
    EXPECT_EQ(now().live, start.live + 1);
    ASSERT_TRUE(a.append(2));
    ASSERT_TRUE(a.append(3));
    // One allocation and two reallocations: still one block.
    EXPECT_EQ(now().allocations, start.allocations + 3);
    EXPECT_EQ(now().live, start.live + 1);
    EXPECT_EQ(a.getCount(), 3u);
    EXPECT_EQ(a[0] + a[1] + a[2], 6);

    ASSERT_TRUE(a.removeAt(0));
    EXPECT_EQ(a[0], 2);
    ASSERT_TRUE(a.removeAt(1));
    ASSERT_TRUE(a.removeAt(0));
    EXPECT_EQ(a.getData(), nullptr);
    EXPECT_EQ(now().live, start.live);
    EXPECT_FALSE(a.removeAt(0));
  }
  EXPECT_EQ(now().live, start.live);
}

TEST(ArrayGrowth, SteppedFormGrowsByItsStepNeverDoubling) {
  ZVArray<int, 8> a;
  EXPECT_EQ(a.getCapacity(), 0u);
  Counts start = now();
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(a.append(i));
  EXPECT_EQ(a.getCapacity(), 8u);
  EXPECT_EQ(now().allocations, start.allocations + 1);
  ASSERT_TRUE(a.append(8));
  EXPECT_EQ(a.getCapacity(), 16u);
  for (int i = 9; i < 17; ++i)
    ASSERT_TRUE(a.append(i));
  EXPECT_EQ(a.getCapacity(), 24u);
  EXPECT_EQ(now().allocations, start.allocations + 3);

  // Removal keeps the storage and zero-fills the vacated slot.
  ASSERT_TRUE(a.removeAt(0));
  EXPECT_EQ(a.getCount(), 16u);
  EXPECT_EQ(a.getCapacity(), 24u);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a.getData()[16], 0);

  ZVArray<int, 8> five;
  for (int i = 0; i < 5; ++i)
    five.append(i);
  a = five;
  EXPECT_EQ(a.getCount(), 5u);
  EXPECT_EQ(a.getCapacity(), 5u);
  ZVArray<int, 8> copy(five);
  EXPECT_EQ(copy.getCount(), 5u);
  EXPECT_EQ(copy[4], 4);

  ASSERT_TRUE(a.setCapacity(0));
  EXPECT_EQ(a.getData(), nullptr);
  EXPECT_EQ(a.getCount(), 0u);  // the elements went with the storage
  a.clear();
  EXPECT_EQ(a.getCapacity(), 0u);
}

TEST(ArrayGrowth, StringElementsCostNoAllocationToCopyIn) {
  ZVString s("element");
  ZVArray<ZVString, 1> a;
  ASSERT_TRUE(a.append(s));  // prime the storage
  Counts start = now();
  ASSERT_TRUE(a.append(s));
  EXPECT_EQ(now().allocations, start.allocations + 1);  // the reallocation only
  EXPECT_EQ(a[1].getChars(), s.getChars());
}

TEST(ArrayGrowth, SetCapacityZeroFillsNewSlotsAndCutsTheCountWhenShrinking) {
  ZVArray<ZVString, 4> a;
  ASSERT_TRUE(a.setCapacity(6));
  for (unsigned int i = 0; i < 6; ++i)
    EXPECT_TRUE(a.getData()[i].isNull());
  for (const char *s : {"a", "b", "c", "d", "e"})
    ASSERT_TRUE(a.append(ZVString(s)));
  Counts start = now();
  ASSERT_TRUE(a.setCapacity(2));
  EXPECT_EQ(a.getCount(), 2u);
  EXPECT_EQ(joined(a), "a,b");
  EXPECT_EQ(now().live, start.live - 3);  // "c", "d" and "e" were destroyed
}

TEST(ArrayElements, ExactFormOperations) {
  ZVArray<int, 1> a;
  EXPECT_TRUE(a.setSize(0));
  EXPECT_EQ(a.getData(), nullptr);
  ASSERT_TRUE(a.setSize(3));
  EXPECT_EQ(a[0] + a[1] + a[2], 0);
  ASSERT_TRUE(a.grow(0));
  ASSERT_TRUE(a.grow(2));
  EXPECT_EQ(a.getCount(), 5u);
  EXPECT_EQ(a[4], 0);
  a[1] = 7;
  a[3] = 7;
  a[4] = 9;
  EXPECT_TRUE(a.remove(7));  // the later one
  EXPECT_EQ(a.getCount(), 4u);
  EXPECT_EQ(a[1], 7);
  EXPECT_EQ(a[3], 9);
  EXPECT_FALSE(a.remove(42));
  ASSERT_TRUE(a.setSize(2));  // shrinking a non-empty array keeps the front
  EXPECT_EQ(a.getCount(), 2u);
  EXPECT_EQ(a[1], 7);

  ZVArray<int, 1> b(a);
  EXPECT_EQ(b.getCount(), 2u);
  EXPECT_NE(b.getData(), a.getData());
  b = ZVArray<int, 1>();
  EXPECT_EQ(b.getData(), nullptr);
  a.clear();
  EXPECT_EQ(a.getCount(), 0u);
  EXPECT_EQ(a.getData(), nullptr);
}

TEST(ArrayElements, SelfAssignmentKeepsTheElements) {
  ZVArray<ZVString, 1> exact;
  exact.append(ZVString("a"));
  exact.append(ZVString("b"));
  ZVArray<ZVString, 1> &exactAlias = exact;
  exact = exactAlias;
  EXPECT_EQ(joined(exact), "a,b");

  ZVArray<ZVString, 8> stepped;
  stepped.append(ZVString("c"));
  ZVArray<ZVString, 8> &steppedAlias = stepped;
  stepped = steppedAlias;
  EXPECT_EQ(joined(stepped), "c");
  EXPECT_EQ(stepped.getCapacity(), 8u);
}

TEST(ArrayElements, AppendingAnElementOfTheSameArray) {
  ZVArray<ZVString, 1> exact;
  exact.append(ZVString("x"));
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(exact.append(exact[0]));  // the storage moves under the argument
  EXPECT_EQ(joined(exact), "x,x,x,x,x");

  ZVArray<ZVString, 2> stepped;
  stepped.append(ZVString("y"));
  stepped.append(ZVString("z"));
  ASSERT_TRUE(stepped.append(stepped[1]));
  EXPECT_EQ(joined(stepped), "y,z,z");
}

TEST(ArrayElements, DestructionRunsLastToFirstAndOnRemoval) {
  Tracked::logged = 0;
  {
    ZVArray<Tracked, 1> a;
    for (int i = 1; i <= 3; ++i)
      a.append(Tracked(i));
    Tracked::logged = 0;  // forget the temporaries
    a.removeAt(1);
    EXPECT_EQ(Tracked::logged, 1);
    EXPECT_EQ(Tracked::log[0], 2);
  }
  ASSERT_EQ(Tracked::logged, 3);
  EXPECT_EQ(Tracked::log[1], 3);
  EXPECT_EQ(Tracked::log[2], 1);

  Tracked::logged = 0;
  {
    ZVArray<Tracked, 4> b;
    for (int i = 1; i <= 3; ++i)
      b.append(Tracked(i));
    Tracked::logged = 0;
    b.removeAt(0);  // the stepped form destroys the removed element too
    EXPECT_EQ(Tracked::logged, 1);
    EXPECT_EQ(Tracked::log[0], 1);
    b.clear();
    ASSERT_EQ(Tracked::logged, 3);
    EXPECT_EQ(Tracked::log[1], 3);
    EXPECT_EQ(Tracked::log[2], 2);
  }
}

TEST(ArrayElements, RemovingStringsReleasesThem) {
  long live = ZVMemoryTestSeam::liveBlocks();
  {
    ZVArray<ZVString, 8> stepped;
    stepped.append(ZVString("one"));
    stepped.append(ZVString("two"));
    ASSERT_TRUE(stepped.removeAt(0));
    EXPECT_EQ(joined(stepped), "two");
    EXPECT_TRUE(stepped.getData()[1].isNull());
    EXPECT_FALSE(stepped.removeAt(5));
  }
  EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);
}

TEST(ArrayFailures, FailedAllocationsLeaveTheArrayAsItWas) {
  zv_test::sweepAllocations([] {
    ZVArray<ZVString, 1> a;
    ZVString s("s");
    if (s.isNull())
      return;
    for (int i = 0; i < 3; ++i) {
      unsigned int before = a.getCount();
      bool ok = a.append(s);
      EXPECT_EQ(a.getCount(), before + (ok ? 1 : 0));
    }
    ZVArray<ZVString, 1> copy(a);
    EXPECT_TRUE(copy.getCount() == a.getCount() || copy.getCount() == 0);
    ZVArray<ZVString, 1> assigned;
    assigned.append(s);
    assigned = a;
    EXPECT_TRUE(assigned.getCount() == a.getCount() || assigned.getCount() == 0);
    unsigned int count = a.getCount();
    if (!a.grow(2)) {
      EXPECT_EQ(a.getCount(), count);
    }
  });
  zv_test::sweepAllocations([] {
    ZVArray<int, 1> a;
    bool ok = a.setSize(4);
    EXPECT_EQ(a.getCount(), ok ? 4u : 0u);
    EXPECT_EQ(a.getData() == nullptr, !ok);
  });
  zv_test::sweepAllocations([] {
    ZVArray<ZVString, 2> a;
    ZVString s("t");
    for (int i = 0; i < 5; ++i) {
      unsigned int count = a.getCount(), capacity = a.getCapacity();
      if (!a.append(s)) {
        EXPECT_EQ(a.getCount(), count);
        EXPECT_EQ(a.getCapacity(), capacity);
      }
    }
    ZVArray<ZVString, 2> b;
    b = a;
    EXPECT_TRUE(b.getCount() == a.getCount() || (b.getCount() == 0 && b.getCapacity() == 0));
  });
}

TEST(ArrayFailures, SizesBeyondThirtyTwoBitsFail) {
  ZVArray<double, 1> a;
  EXPECT_FALSE(a.setSize(0x20000000u));  // 4 GiB of doubles
  EXPECT_EQ(a.getData(), nullptr);
  ZVArray<double, 4> b;
  EXPECT_FALSE(b.setCapacity(0x20000000u));
  EXPECT_EQ(b.getCapacity(), 0u);
}

TEST(ArrayHeap, HeapArraysUseTheLibraryAllocator) {
  long live = ZVMemoryTestSeam::liveBlocks();
  ZVArray<int, 1> *a = new ZVArray<int, 1>;
  ASSERT_NE(a, nullptr);
  a->append(5);
  EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live + 2);
  delete a;
  ZVArray<int, 8> *b = new ZVArray<int, 8>;
  b->append(1);
  delete b;
  EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);
}

TEST(AncestorPaths, EveryLeadingPartShortestFirst) {
  struct Case {
    const char *path;
    const char *expected;  // the list joined with ','
    const char *first;     // null: left untouched
  } cases[] = {
      {"a/b/c/", "a,a/b,a/b/c", "a"},
      {"a/b/c", "a,a/b", "a"},
      {"/a/b", "/a", "a"},
      {"/a/b/", "/a,/a/b", "a"},
      {"abc", "", nullptr},
      {"/a", "", nullptr},
      {"", "", nullptr},
      {"a//b/", "a,a/,a//b", "a"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    ZVString first("untouched");
    bool ok = false;
    ZVArray<ZVString, 8> list = zv_ancestorPaths(ZVString(c.path), first, '/', &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(joined(list), c.expected);
    EXPECT_TRUE(first == (c.first ? c.first : "untouched"));
  }
  ZVString first;
  EXPECT_EQ(zv_ancestorPaths(ZVString(), first, '/').getCount(), 0u);
  EXPECT_EQ(joined(zv_ancestorPaths(ZVString("C:\\x\\y\\"), first, '\\')), "C:,C:\\x,C:\\x\\y");
}

TEST(AncestorPaths, DeepPathsAreWalkedOnce) {
  // 4096 levels: each ancestor is made once, in order, and the walk that
  // makes none names the same lengths.
  std::string text;
  for (int i = 0; i < 4096; ++i) text += i % 2 ? "bc/" : "a/";
  const ZVString path(text.c_str());
  ZVString first;
  bool ok = false;
  const ZVArray<ZVString, 8> list = zv_ancestorPaths(path, first, '/', &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(list.getCount(), 4096u);
  EXPECT_TRUE(first == "a");
  unsigned int end = 0, i = 0;
  for (size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 1), ++i) {
    end = zv_nextAncestorEnd(ZVSubString(path), '/', end);
    ASSERT_EQ(end, at);
    ASSERT_TRUE(list[i].equalsSubString(ZVSubString(text.data(), static_cast<unsigned int>(at))));
  }
  EXPECT_EQ(zv_nextAncestorEnd(ZVSubString(path), '/', end), 0u);
}

TEST(AncestorPaths, EndsWhenAllocationFails) {
  ZVString path("a/b/c/d/");
  auto walk = [&] {
    ZVString first;
    bool ok = true;
    ZVArray<ZVString, 8> list = zv_ancestorPaths(path, first, '/', &ok);
    if (ok) {
      EXPECT_EQ(joined(list), "a,a/b,a/b/c,a/b/c/d");
    } else {
      EXPECT_EQ(list.getCount(), 0u);
    }
  };
  long allocations = zv_test::sweepAllocations(walk);  // each allocation failing once
  for (long k = 0; k <= allocations; ++k) {            // and every one from the k-th on
    long live = ZVMemoryTestSeam::liveBlocks();
    ZVMemoryTestSeam::failAfter(k, true);
    walk();
    ZVMemoryTestSeam::disarm();
    EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);
  }
}
