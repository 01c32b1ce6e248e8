// The stand-in's kernel objects: events, waits, threads and critical
// sections, on real threads (these tests also run under ThreadSanitizer).
#include <windows.h>
#include <zvce/test.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(StandInKernel, EventsSignalAndResetByTheirKind) {
  const unsigned before = zvceTestLiveHandles();
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE automatic = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(manual, nullptr);
  ASSERT_NE(automatic, nullptr);
  EXPECT_EQ(zvceTestLiveHandles(), before + 2);

  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(EventModify(manual, EVENT_SET));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays set
  EXPECT_TRUE(EventModify(manual, EVENT_RESET));
  EXPECT_EQ(WaitForSingleObject(manual, 10), WAIT_TIMEOUT);

  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);  // initially set
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);  // consumed

  EXPECT_FALSE(EventModify(manual, 9));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(CloseHandle(manual));
  EXPECT_TRUE(CloseHandle(automatic));
  EXPECT_EQ(zvceTestLiveHandles(), before);
}

TEST(StandInKernel, StaleAndForeignHandlesAreRefused) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(e));
  HANDLE reused = CreateEventW(nullptr, TRUE, TRUE, nullptr);  // may take the same slot
  EXPECT_FALSE(EventModify(e, EVENT_SET));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseHandle(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  int local = 0;
  EXPECT_EQ(WaitForSingleObject(&local, 0), WAIT_FAILED);
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_TRUE(CloseHandle(reused));
}

TEST(StandInKernel, MultipleWaitsTakeTheLowestSignalledIndex) {
  HANDLE events[MAXIMUM_WAIT_OBJECTS];
  for (auto &e : events)
    e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EventModify(events[40], EVENT_SET);
  EventModify(events[7], EVENT_SET);
  EXPECT_EQ(WaitForMultipleObjects(64, events, FALSE, 0), WAIT_OBJECT_0 + 7);
  EXPECT_EQ(WaitForMultipleObjects(64, events, FALSE, 0), WAIT_OBJECT_0 + 40);
  EXPECT_EQ(WaitForMultipleObjects(64, events, FALSE, 0), WAIT_TIMEOUT);
  // Windows CE waits for one object only, and for 1 to 64 handles.
  EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(0, events, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(65, events, FALSE, 0), WAIT_FAILED);
  for (auto &e : events)
    CloseHandle(e);
}

DWORD WINAPI returnAtOnce(LPVOID) { return 0; }

TEST(StandInKernel, AMultipleWaitTakesThreadsAndEventsAndRefusesAStaleHandle) {
  const unsigned before = zvceTestLiveHandles();
  HANDLE thread = CreateThread(nullptr, 0, returnAtOnce, nullptr, 0, nullptr);
  HANDLE stale = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(CloseHandle(stale));
  HANDLE mixed[] = {event, thread};
  EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, INFINITE), WAIT_OBJECT_0);  // the event, taken
  EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, INFINITE), WAIT_OBJECT_0 + 1);  // the end
  // One handle that is not live fails the whole wait, whatever the others hold.
  EventModify(event, EVENT_SET);
  HANDLE withStale[] = {event, stale, thread};
  EXPECT_EQ(WaitForMultipleObjects(3, withStale, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);  // the failed wait took nothing
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_EQ(zvceTestLiveHandles(), before);
}

struct Ping {
  HANDLE request, reply;
  std::atomic<int> rounds{0};
};

DWORD WINAPI pingThread(LPVOID arg) {
  Ping *p = static_cast<Ping *>(arg);
  for (int i = 0; i < 200; ++i) {
    if (WaitForSingleObject(p->request, INFINITE) != WAIT_OBJECT_0)
      return 1;
    ++p->rounds;
    EventModify(p->reply, EVENT_SET);
  }
  return 0;
}

TEST(StandInKernel, ThreadsRunAndTheirHandlesSignalTheEnd) {
  const unsigned before = zvceTestLiveHandles();
  Ping p;
  p.request = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  p.reply = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, pingThread, &p, 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  for (int i = 0; i < 200; ++i) {
    EventModify(p.request, EVENT_SET);
    ASSERT_EQ(WaitForSingleObject(p.reply, 5000), WAIT_OBJECT_0);
  }
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // stays signalled
  EXPECT_EQ(p.rounds.load(), 200);
  CloseHandle(t);
  CloseHandle(p.request);
  CloseHandle(p.reply);
  EXPECT_EQ(zvceTestLiveHandles(), before);
}

struct Counter {
  CRITICAL_SECTION lock;
  long value = 0;
};

DWORD WINAPI addMany(LPVOID arg) {
  Counter *c = static_cast<Counter *>(arg);
  for (int i = 0; i < 20000; ++i) {
    EnterCriticalSection(&c->lock);
    EnterCriticalSection(&c->lock);  // recursive
    ++c->value;
    LeaveCriticalSection(&c->lock);
    LeaveCriticalSection(&c->lock);
  }
  return 0;
}

TEST(StandInKernel, CriticalSectionsAreRecursiveAndExclusive) {
  Counter c;
  InitializeCriticalSection(&c.lock);
  HANDLE threads[4];
  for (auto &t : threads)
    t = CreateThread(nullptr, 0, addMany, &c, 0, nullptr);
  for (auto &t : threads) {
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    CloseHandle(t);
  }
  EXPECT_EQ(c.value, 4 * 20000);
  DeleteCriticalSection(&c.lock);
}

DWORD WINAPI leaveOnly(LPVOID arg) {
  LeaveCriticalSection(static_cast<CRITICAL_SECTION *>(arg));
  return 0;
}

TEST(StandInKernelDeathTest, LeavingAnotherThreadsSectionAbortsInDebugBuilds) {
  if (!zvceTestDebugChecks())
    GTEST_SKIP() << "the stand-in was built without its debug checks";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        CRITICAL_SECTION cs;
        InitializeCriticalSection(&cs);
        EnterCriticalSection(&cs);
        HANDLE t = CreateThread(nullptr, 0, leaveOnly, &cs, 0, nullptr);
        WaitForSingleObject(t, INFINITE);
      },
      "does not own it");
}

TEST(StandInKernel, InjectedFailuresAreCountedDown) {
  ASSERT_TRUE(zvceTestFailNext("CreateEventW", 2));
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr);
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(e, nullptr);
  CloseHandle(e);
  EXPECT_FALSE(zvceTestFailNext("NoSuchFunction", 1));
}

}  // namespace
