// SQLite's allocation routines over the library allocator; see
// internal/ZVSQLMemory.h.
#include "platform/sql/internal/ZVSQLMemory.h"

#include "core/ZVMemory.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <pthread.h>

namespace zorva {

namespace {

// The prefix keeps SQLite's 8-byte alignment and holds the size asked for.
constexpr unsigned int kPrefix = 8;

void *sqlMalloc(int n) {
  if (n <= 0 || unsigned(n) > 0xFFFFFFFFu - kPrefix)
    return nullptr;
  auto *block = static_cast<unsigned char *>(zvmalloc(unsigned(n) + kPrefix));
  if (!block)
    return nullptr;
  const uint64_t size = unsigned(n);
  std::memcpy(block, &size, sizeof size);
  return block + kPrefix;
}

void sqlFree(void *p) {
  if (p)
    zvfree(static_cast<unsigned char *>(p) - kPrefix);
}

int sqlSize(void *p) {
  if (!p)
    return 0;
  uint64_t size;
  std::memcpy(&size, static_cast<unsigned char *>(p) - kPrefix, sizeof size);
  return int(size);
}

void *sqlRealloc(void *p, int n) {
  if (!p)
    return sqlMalloc(n);
  if (n <= 0 || unsigned(n) > 0xFFFFFFFFu - kPrefix)
    return nullptr;
  auto *block = static_cast<unsigned char *>(
      zvrealloc(static_cast<unsigned char *>(p) - kPrefix, unsigned(n) + kPrefix));
  if (!block)
    return nullptr;
  const uint64_t size = unsigned(n);
  std::memcpy(block, &size, sizeof size);
  return block + kPrefix;
}

// SQLite asks only sizes that these routines would give anyway.
int sqlRoundup(int n) { return (n + 7) & ~7; }
int sqlInit(void *) { return SQLITE_OK; }
void sqlShutdown(void *) {}

const sqlite3_mem_methods kMethods = {
    sqlMalloc, sqlFree, sqlRealloc, sqlSize, sqlRoundup, sqlInit, sqlShutdown, nullptr,
};

pthread_once_t gOnce = PTHREAD_ONCE_INIT;
bool gConfigured = false;

void configure() {
  gConfigured = sqlite3_config(SQLITE_CONFIG_MALLOC, &kMethods) == SQLITE_OK;
}

}  // namespace

bool zv_sqlConfigureMemory() {
  pthread_once(&gOnce, configure);
  return gConfigured;
}

}  // namespace zorva
