// A small host of the embedding services: it stores rows through the SQL
// manager from two threads, reads them back, and answers a location request
// from the "geolocation.preset" setting, printing what it does.
//
//   zvstorage [database-file]     (default: zvstorage.db in the working folder)
#include "core/ZVConfigDB.h"
#include "core/ZVString.h"
#include "net/ZVUrl.h"
#include "platform/ZVPlatform.h"
#include "platform/ZVTimer.h"
#include "platform/location/ZVLocationServer.h"
#include "platform/sql/ZVSQLManager.h"

#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <sys/stat.h>

using namespace zorva;

namespace {

// Just what this host needs of a platform: clocks, files and a timer pass.
class HostPlatform : public ZVPlatform {
public:
  using ZVPlatform::print;
  void print(LogType, const char *format, va_list args) override { std::vprintf(format, args); }
  uint32_t getTime() override { return uint32_t(getTimeMs() / 10); }
  uint64_t getTimeMs() override { return milliseconds(CLOCK_MONOTONIC); }
  uint64_t getTime64() override { return milliseconds(CLOCK_REALTIME); }
  bool getFileSize(const ZVSubString &path, uint64_t &size) override {
    char name[4096];
    if (path.getLength() >= sizeof name)
      return false;
    for (unsigned int i = 0; i < path.getLength(); ++i)
      name[i] = path[i];
    name[path.getLength()] = '\0';
    struct stat st;
    if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode))
      return false;
    size = uint64_t(st.st_size);
    return true;
  }
  ZVPixMap *createPixMap(uint32_t, uint32_t, uint32_t) override { return nullptr; }
  bool initialise() override { return true; }
  ZVPlatformView *createPlatformView(uint32_t, uint32_t) override { return nullptr; }
  // Runs timer passes for a tenth of a second, then returns.
  bool runMessageLoop() override {
    const uint64_t end = getTimeMs() + 100;
    while (getTimeMs() < end) {
      runTimersAndUpdateViews();
      const timespec pause{0, 5000000};
      nanosleep(&pause, nullptr);
    }
    return true;
  }

private:
  static uint64_t milliseconds(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
  }
};

struct Writer {
  ZVSQLManager *sql;
  const char *file;
  const char *who;
  int stored;
};

// One session per row, each value bound, never spliced into the SQL text.
void *writeRows(void *argument) {
  Writer &w = *static_cast<Writer *>(argument);
  const ZVString path(w.file);  // this thread's own string
  const ZVString insert("INSERT INTO notes(writer, n) VALUES(?, ?);");
  for (int n = 1; n <= 3; ++n) {
    if (w.sql->lockDB(path, ZVSQLManager::LOCK_IMMEDIATE) != ZVSQLManager::SQL_OK)
      continue;
    const ZVSQLManager::BindData who{ZVSQLManager::BindData::BIND_TEXT, w.who};
    const ZVSQLManager::BindData number{ZVSQLManager::BindData::BIND_INT, &n};
    unsigned int id = 0;
    if (w.sql->prepareStatement(path, insert, 2, &id, nullptr, &who, &number) == ZVSQLManager::SQL_OK &&
        w.sql->executePreparedStatement(path, id, nullptr, nullptr, nullptr, nullptr) == ZVSQLManager::SQL_OK)
      ++w.stored;
    w.sql->destroyStatement(path, id);
    w.sql->unlockDB(path, true);
  }
  return nullptr;
}

struct Answer : ZVLocationListener {
  void update(const ZVLocation &fix) override {
    std::printf("location: %.5f, %.5f at %.1f m (fix at %llu ms since 1970)\n", fix.latitude,
                fix.longitude, fix.altitude, static_cast<unsigned long long>(fix.timestamp));
    answered = true;
  }
  void error(LocationError code, const ZVString &text) override {
    std::printf("location: error %d: %.*s\n", int(code), int(text.getLength()),
                text.getChars() ? text.getChars() : "");
    answered = true;
  }
  bool answered = false;
};

}  // namespace

int main(int argc, char **argv) {
  const char *file = argc > 1 ? argv[1] : "zvstorage.db";
  HostPlatform platform;
  ZVConfigDB *config = ZVConfigDB::instance();
  if (!config || !config->set("geolocation.preset", "51.4779 -0.0015 46"))
    return 1;
  if (!platform.initialiseGlobals()) {
    std::printf("the services could not be started\n");
    return 1;
  }
  ZVSQLManager *sql = platform.getSQLManager();
  const ZVString path(file);
  if (sql->openDB(path, true, 1 << 20) != ZVSQLManager::SQL_OK) {
    std::printf("cannot open %s\n", file);
    platform.finalise();
    return 1;
  }
  sql->lockDB(path, ZVSQLManager::LOCK_ONLY);
  sql->executeStatement(path, ZVString("CREATE TABLE IF NOT EXISTS notes(writer TEXT, n INTEGER);"),
                        nullptr, nullptr, nullptr, nullptr);
  sql->executeStatement(path, ZVString("DELETE FROM notes;"), nullptr, nullptr, nullptr, nullptr);
  sql->unlockDB(path, true);

  Writer writers[2] = {{sql, file, "left", 0}, {sql, file, "right", 0}};
  pthread_t threads[2];
  for (int i = 0; i < 2; ++i)
    pthread_create(&threads[i], nullptr, writeRows, &writers[i]);
  for (int i = 0; i < 2; ++i)
    pthread_join(threads[i], nullptr);
  std::printf("stored: %d rows from \"left\", %d from \"right\" in %s\n", writers[0].stored,
              writers[1].stored, file);

  sql->lockDB(path, ZVSQLManager::LOCK_ONLY);
  int rows = 0;
  sql->executeStatement(path, ZVString("SELECT writer, n FROM notes ORDER BY writer, n;"), nullptr,
                        &rows, nullptr, nullptr);
  for (int r = 0; r < rows; ++r) {
    const ZVSQLManager::RowEntry *row = nullptr;
    if (sql->retrieveRow(path, r, &row) != ZVSQLManager::SQL_OK)
      break;
    const ZVString &writer = row->getColumn(0).value, &n = row->getColumn(1).value;
    std::printf("read:   %.*s %.*s\n", int(writer.getLength()), writer.getChars(), int(n.getLength()),
                n.getChars());
  }
  sql->unlockDB(path, true);
  sql->closeDB(path);

  Answer answer;
  ZVLocationServer *location = platform.getLocationServer();
  const ZVUrl page("file:///zvstorage/notes.svg", false);  // the document that asks
  location->getCachedLocation(answer, page, false, 60000);
  platform.runMessageLoop();
  if (!answer.answered)
    std::printf("location: no answer\n");
  platform.finalise();
  return 0;
}
