// Drives the SQL manager with outside values, as a host that passes a
// document's data through would: texts quoted with createFormattedString's
// %Q and %w, values bound with fuzzed types, indexes and statement ids, row
// indexes and lock types from the input.  What must hold: every answer is in
// the manager's vocabulary, a quoted or bound text is stored and read back
// byte for byte and never changes the schema, only rows that exist are
// handed out, and the session ends cleanly.
//
// Input: commands of [op][length][length bytes of payload] until the input
// ends.
#include "core/ZVString.h"
#include "platform/sql/ZVSQLManager.h"
#include "tests/support/ZVTestPlatform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace zorva;

namespace {

void check(bool ok) {
  if (!ok)
    std::abort();
}

bool inVocabulary(ZVSQLManager::ErrorType e) { return e <= ZVSQLManager::SQL_NOT_LOCKED; }

struct Fixture {
  Fixture() {
    char folder[] = "/tmp/zvsqlfuzz-XXXXXX";
    check(mkdtemp(folder) != nullptr);
    file = std::string(folder) + "/fuzz.db";
    path = ZVString(file.c_str());
    check(sql.openDB(path, true, 1 << 20) == ZVSQLManager::SQL_OK);
    check(sql.lockDB(path, ZVSQLManager::LOCK_ONLY) == ZVSQLManager::SQL_OK);
    // The host's own settings: no waiting for the disk.
    exec("PRAGMA synchronous=OFF;");
    exec("PRAGMA journal_mode=MEMORY;");
    check(exec("CREATE TABLE IF NOT EXISTS t(v);") == ZVSQLManager::SQL_OK);
    check(sql.unlockDB(path, true) == ZVSQLManager::SQL_OK);
  }

  ZVSQLManager::ErrorType exec(const char *statement, int *rows = nullptr) {
    return sql.executeStatement(path, ZVString(statement), nullptr, rows, nullptr, nullptr);
  }

  // The text of column 0 of row 0 of `query`, or false.
  bool single(const char *query, std::string &out) {
    int rows = 0;
    if (exec(query, &rows) != ZVSQLManager::SQL_OK || rows != 1)
      return false;
    const ZVSQLManager::RowEntry *row = nullptr;
    check(sql.retrieveRow(path, 0, &row) == ZVSQLManager::SQL_OK && row->getColumnCount() >= 1);
    const ZVString &v = row->getColumn(0).value;
    out.assign(v.getChars() ? v.getChars() : "", v.getLength());
    return true;
  }

  ZVTestPlatform platform;
  ZVSQLManager sql;
  std::string file;
  ZVString path;
};

Fixture *gFixture = nullptr;

// The run's folder goes when the fuzzer exits.
void removeFolder() {
  const std::string file = gFixture->file;
  delete gFixture;
  std::remove(file.c_str());
  rmdir(file.substr(0, file.rfind('/')).c_str());
}

Fixture &fixture() {
  if (!gFixture) {
    gFixture = new Fixture();
    std::atexit(removeFolder);
  }
  return *gFixture;
}

uint32_t word(const uint8_t *p, size_t n) {
  uint32_t w = 0;
  std::memcpy(&w, p, n < 4 ? n : 4);
  return w;
}

// A quoted text goes in and comes back unchanged; the schema stays.
void quotedRoundTrip(Fixture &f, const std::string &text) {
  char *insert = ZVSQLManager::createFormattedString("INSERT INTO \"%w\"(v) VALUES(%Q);", "t", text.c_str());
  check(insert != nullptr);
  const ZVSQLManager::ErrorType e = f.exec(insert);
  ZVSQLManager::releaseFormattedString(insert);
  check(e == ZVSQLManager::SQL_OK || e == ZVSQLManager::SQL_FULL);
  if (e != ZVSQLManager::SQL_OK)
    return;
  std::string back;
  check(f.single("SELECT v FROM t WHERE rowid = last_insert_rowid();", back));
  check(back == text);
  char *query = ZVSQLManager::createFormattedString("SELECT count(*) FROM t WHERE v = '%q';", text.c_str());
  std::string count;
  check(f.single(query, count) && count != "0");
  ZVSQLManager::releaseFormattedString(query);
}

void boundValue(Fixture &f, const uint8_t *p, size_t n, unsigned int statement) {
  ZVSQLManager::BindData data{};
  data.type = n > 0 ? p[0] % 5 : 0;
  const unsigned int index = n > 1 ? (p[1] & 0x80 ? word(p + 1, n - 1) : p[1] % 3) : 1;
  const int asInt = int(word(p, n));
  double asDouble = 0;
  std::memcpy(&asDouble, p, n < sizeof asDouble ? n : sizeof asDouble);
  std::string text(reinterpret_cast<const char *>(p), n);
  text = text.c_str();  // up to the first NUL, as a C string
  data.value = data.type == 1 ? static_cast<const void *>(&asInt)
               : data.type == 2 ? static_cast<const void *>(&asDouble)
                                : static_cast<const void *>(text.c_str());
  const unsigned int id = n > 2 && p[2] == 0xFF ? word(p, n) : statement;
  const ZVSQLManager::ErrorType bound = f.sql.bindData(f.path, id, index, data);
  check(inVocabulary(bound));
  int changes = -1;
  const ZVSQLManager::ErrorType e = f.sql.executePreparedStatement(f.path, id, nullptr, nullptr, nullptr, &changes);
  check(inVocabulary(e));
  if (bound == ZVSQLManager::SQL_OK && index == 1 && id == statement && data.type == 3 &&
      e == ZVSQLManager::SQL_OK) {
    std::string back;
    check(f.single("SELECT v FROM t WHERE rowid = last_insert_rowid();", back));
    check(back == text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Fixture &f = fixture();
  const ZVSQLManager::LockType type = ZVSQLManager::LockType(size > 0 ? data[0] % 6 : 0);
  check(inVocabulary(f.sql.lockDB(f.path, type)));
  unsigned int statement = 0, params = 0;
  check(f.sql.prepareStatement(f.path, ZVString("INSERT INTO t(v) VALUES(?);"), 0, &statement,
                               &params) == ZVSQLManager::SQL_OK);
  check(params == 1);
  size_t at = size > 0 ? 1 : 0;
  while (at + 2 <= size) {
    const uint8_t op = data[at];
    const size_t n = data[at + 1] < size - at - 2 ? data[at + 1] : size - at - 2;
    const uint8_t *p = data + at + 2;
    at += 2 + n;
    switch (op % 4) {
    case 0:
      quotedRoundTrip(f, std::string(reinterpret_cast<const char *>(p), n).c_str());
      break;
    case 1:
      boundValue(f, p, n, statement);
      break;
    case 2: {
      int rows = 0;
      check(f.exec("SELECT rowid, v FROM t ORDER BY rowid DESC LIMIT 5;", &rows) == ZVSQLManager::SQL_OK);
      const int index = int(word(p, n));
      const ZVSQLManager::RowEntry *row = nullptr;
      const ZVSQLManager::ErrorType e = f.sql.retrieveRow(f.path, index, &row);
      check((index >= 0 && index < rows) == (e == ZVSQLManager::SQL_OK));
      check(e == ZVSQLManager::SQL_OK || e == ZVSQLManager::SQL_FAILED);
      break;
    }
    case 3: {
      check(inVocabulary(f.sql.readOnlyStatement(f.path, word(p, n))));
      check(inVocabulary(f.sql.executePreparedStatement(f.path, word(p, n), nullptr, nullptr, nullptr, nullptr)));
      f.sql.destroyStatement(f.path, word(p, n) == statement ? statement + 1 : word(p, n));
      break;
    }
    }
  }
  std::string tables;
  check(f.single("SELECT count(*) FROM sqlite_master;", tables) && tables == "1");
  f.sql.destroyStatement(f.path, statement);
  const bool commit = size > 1 && (data[1] & 1);
  check(inVocabulary(f.sql.unlockDB(f.path, commit)));
  // Keep the file small: the rows are not what is tested.
  check(f.sql.lockDB(f.path, ZVSQLManager::LOCK_ONLY) == ZVSQLManager::SQL_OK);
  f.exec("DELETE FROM t;");
  check(f.sql.unlockDB(f.path, true) == ZVSQLManager::SQL_OK);
  return 0;
}
