// The configuration store and its file reader.  See ZVConfigDB.h for the
// rules and the file syntax.
#include "core/ZVConfigDB.h"

#include "core/ZVFlexAnchor.h"
#include "core/ZVSubString.h"
#include "platform/ZVPlatform.h"

#include <cstring>

namespace zorva {

namespace {

ZVConfigDB *gConfig = nullptr;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A C string or a null pointer as one view (a null pointer: no bytes).
unsigned int cLength(const char *s) { return s ? static_cast<unsigned int>(std::strlen(s)) : 0; }

}  // namespace

ZVConfigDB *ZVConfigDB::instance() {
  if (!gConfig) {
    gConfig = new ZVConfigDB();
    if (gConfig && !gConfig->m_pairs) {
      // A store that could not make its list would take no pair: none.
      delete gConfig;
      gConfig = nullptr;
    }
  }
  return gConfig;
}

void ZVConfigDB::destroyInstance() {
  delete gConfig;
  gConfig = nullptr;
}

ZVConfigDB::ZVConfigDB() : m_pairs(new Pairs()) {}

ZVConfigDB::~ZVConfigDB() {
  if (!m_pairs)
    return;
  m_pairs->values.clear();
  m_pairs->keys.clear();
  delete m_pairs;
}

// --- Appending -------------------------------------------------------------

bool ZVConfigDB::appendPair(const ZVString &key, const ZVString &value) {
  if (!m_pairs || !m_pairs->keys.append(key))
    return false;
  if (!m_pairs->values.append(value)) {
    m_pairs->keys.removeAt(m_pairs->keys.getCount() - 1);  // no half pair
    return false;
  }
  return true;
}

bool ZVConfigDB::appendPair(const char *key, unsigned int keyLength, const char *value,
                            unsigned int valueLength) {
  // A null pointer stands for the null string; any other pointer, even with
  // no bytes, makes a block, and a missing block means memory ran out.
  ZVString k(key, static_cast<int>(keyLength));
  ZVString v(value, static_cast<int>(valueLength));
  if ((key && k.isNull()) || (value && v.isNull()))
    return false;
  return appendPair(k, v);
}

bool ZVConfigDB::set(const char *key, const char *value) {
  return appendPair(key, cLength(key), value, cLength(value));
}

bool ZVConfigDB::set(const char *key, const ZVString &value) {
  ZVString k(key);
  if (key && k.isNull())
    return false;
  return appendPair(k, value);
}

bool ZVConfigDB::set(const char *key, bool value) {
  return set(key, value ? "true" : "false");
}

bool ZVConfigDB::append(const ZVConfigDB &other) {
  if (!m_pairs)
    return false;
  if (!other.m_pairs)
    return true;
  if (&other == this)
    return false;
  const unsigned int n = other.m_pairs->keys.getCount();
  for (unsigned int i = 0; i < n; ++i) {
    if (!appendPair(other.m_pairs->keys[i], other.m_pairs->values[i]))
      return false;
  }
  return true;
}

// --- Lookups ---------------------------------------------------------------

int ZVConfigDB::find(const char *key) const {
  if (!m_pairs)
    return -1;
  for (int i = static_cast<int>(m_pairs->keys.getCount()) - 1; i >= 0; --i) {
    if (m_pairs->keys[i] == key)
      return i;
  }
  return -1;
}

bool ZVConfigDB::get(const char *key, ZVString &value) const {
  const int i = find(key);
  if (i < 0)
    return false;
  value = m_pairs->values[i];
  return true;
}

bool ZVConfigDB::get(const char *key, bool &value) const {
  ZVString text;
  if (!get(key, text))
    return false;
  if (text.equalsNoCase("true"))
    value = true;
  else if (text.equalsNoCase("false"))
    value = false;
  else
    return false;
  return true;
}

bool ZVConfigDB::get(const char *key, int &value) const {
  ZVString text;
  if (!get(key, text))
    return false;
  // toInt32 consumes a lone '-' and leaves `consumed` unwritten on overflow:
  // only a digit read makes a number.
  unsigned int consumed = 0;
  const ZVSubString view(text);
  const int number = view.toInt32(&consumed);
  const unsigned int digitsFrom = (consumed > 0 && view[0] == '-') ? 1 : 0;
  if (consumed <= digitsFrom)
    return false;
  value = number;
  return true;
}

// --- The file reader -------------------------------------------------------

bool ZVConfigDB::loadConfigFile(const char *path) {
  ZVPlatform *platform = ZVPlatform::instance();
  if (!m_pairs || !platform || !path)
    return false;
  if (platform->verbose)
    ZVPlatform::prettyPrint(LOG_PROGRESS, "Loading config file\n");

  ZVFlexAnchor<char, ZVMallocFlexImplementor> file;
  if (!platform->readFile(ZVSubString(path), file)) {
    file.resize(0);
    return false;
  }

  enum State {
    LINE_START,   // before the key: blanks and CR skipped
    COMMENT,      // after a '#' at line start, up to the line end
    KEY,          // inside the key
    AFTER_KEY,    // after the key, before the colon (other bytes skipped)
    AFTER_COLON,  // blanks before the value
    VALUE,        // inside the value, up to the line end
  };

  const char *bytes = file.data;
  const unsigned int size = file.size;
  State state = LINE_START;
  int line = 1;
  unsigned int keyStart = 0, keyLength = 0, valueStart = 0;
  bool failed = false;
  bool lost = false;  // a pair that memory could not hold; parsing goes on

  for (unsigned int i = 0; i < size && !failed; ++i) {
    const char c = bytes[i];
    const bool lineEnd = c == '\n' || c == '\r';
    switch (state) {
    case LINE_START:
      if (c == '#')
        state = COMMENT;
      else if (c == '\n')
        ++line;
      else if (!isBlank(c) && c != '\r') {
        // The key begins here, empty, and this byte is its first test: a
        // line that starts with ':' stores its value under the empty key.
        keyStart = i;
        keyLength = 0;
        state = c == ':' ? AFTER_COLON : KEY;
      }
      break;
    case COMMENT:
      if (lineEnd) {
        line += c == '\n';
        state = LINE_START;
      }
      break;
    case KEY:
      if (isBlank(c) || c == ':') {
        keyLength = i - keyStart;
        state = c == ':' ? AFTER_COLON : AFTER_KEY;
      } else if (lineEnd) {
        failed = true;
      }
      break;
    case AFTER_KEY:
      if (c == ':')
        state = AFTER_COLON;
      else if (lineEnd)
        failed = true;
      break;
    case AFTER_COLON:
      if (lineEnd) {
        lost |= !appendPair(bytes + keyStart, keyLength, nullptr, 0);
        line += c == '\n';
        state = LINE_START;
      } else if (!isBlank(c)) {
        valueStart = i;
        state = VALUE;
      }
      break;
    case VALUE:
      if (lineEnd) {
        lost |= !appendPair(bytes + keyStart, keyLength, bytes + valueStart, i - valueStart);
        line += c == '\n';
        state = LINE_START;
      }
      break;
    }
  }

  if (failed) {
    ZVPlatform::prettyPrint(LOG_ERROR, "Error: config file %s parse error on line %d\n",
                            path, line);
  } else if (state == VALUE) {
    // The last line needs no line end when it holds a value.
    lost |= !appendPair(bytes + keyStart, keyLength, bytes + valueStart, size - valueStart);
  }
  file.resize(0);
  return !failed && !lost;
}

}  // namespace zorva
