// One column of a result row that the SQL manager collected: its SQLite type,
// its name and its value as text.
//
// The value is what sqlite3_column_text gave, sqlite3_column_bytes bytes of
// it (not NUL-terminated in the string; a blob's bytes as they are); a null
// value is the null string.  The manager owns every column; the holder of
// the database's lock reads them until the results are cleared.
#ifndef ZV_PLATFORM_SQL_ZVSQLCOLUMN_H
#define ZV_PLATFORM_SQL_ZVSQLCOLUMN_H

#include "core/ZVMemory.h"
#include "core/ZVString.h"

#include <cstdint>

namespace zorva {

struct ZVSQLColumn {
  ZV_MEMORY_OPERATORS

  // SQLite's column types 1 to 4, with null (SQLite's 5) as 0.
  enum Type : uint32_t {
    TYPE_NULL = 0,
    TYPE_INTEGER = 1,
    TYPE_FLOAT = 2,
    TYPE_TEXT = 3,
    TYPE_BLOB = 4,
  };

  uint32_t type;
  ZVString name;
  ZVString value;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_SQL_ZVSQLCOLUMN_H
