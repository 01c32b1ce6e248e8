// Helpers for the SQL manager's tests: a temporary folder, the sqlite3
// command-line shell run on a database file (the reference the manager's
// answers are compared with), and the manager's rows as text.
#ifndef ZV_TESTS_PLATFORM_SQLTESTSUPPORT_H
#define ZV_TESTS_PLATFORM_SQLTESTSUPPORT_H

#include "core/ZVString.h"
#include "platform/sql/ZVSQLManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zv_test {

// A fresh folder under the system's temporary folder, removed with its
// contents at the end.
class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zvsql-XXXXXX").string();
    if (char *made = mkdtemp(&pattern[0]))
      m_path = made;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  const std::string &path() const { return m_path; }
  std::string file(const std::string &name) const { return m_path + "/" + name; }

private:
  std::string m_path;
};

// Runs `sql` through the sqlite3 shell on `file` and answers what it
// printed: one line a row, columns joined by '|', NULL as nothing.
inline std::string shell(const std::string &file, const std::string &sql) {
  const std::string in = file + ".shell-in", out = file + ".shell-out";
  std::ofstream(in) << sql << "\n";
  const std::string command = "sqlite3 -batch -list -noheader '" + file + "' < '" + in +
                              "' > '" + out + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream result(out);
  std::stringstream text;
  text << result.rdbuf();
  std::remove(in.c_str());
  std::remove(out.c_str());
  return status == 0 ? text.str() : "shell failed: " + text.str();
}

inline std::string integrity(const std::string &file) {
  return shell(file, "PRAGMA integrity_check;");
}

inline std::string text(const zorva::ZVString &s) {
  return s.isEmpty() ? std::string() : std::string(s.getChars(), s.getLength());
}

// The manager's result rows 0 to rows - 1 as the shell prints them.
inline std::string rowsText(zorva::ZVSQLManager &sql, const zorva::ZVString &path, int rows) {
  std::string all;
  for (int r = 0; r < rows; ++r) {
    const zorva::ZVSQLManager::RowEntry *row = nullptr;
    if (sql.retrieveRow(path, r, &row) != zorva::ZVSQLManager::SQL_OK || !row)
      return all + "<row " + std::to_string(r) + " missing>";
    for (unsigned int c = 0; c < row->getColumnCount(); ++c)
      all += (c ? "|" : "") + text(row->getColumn(c).value);
    all += "\n";
  }
  return all;
}

}  // namespace zv_test

#endif  // ZV_TESTS_PLATFORM_SQLTESTSUPPORT_H
