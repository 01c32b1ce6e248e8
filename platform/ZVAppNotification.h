// Notifications from an application view to the host's listener, and the
// host's document interface they may carry.
//
// A notification is built on the sender's stack and is valid only during
// the listener's notify call; the type name tells the listener which kind
// it holds ("ProgressNotification", "StringDataNotification",
// "DocumentNotification", and "AuthNotification" from the authentication
// store).
#ifndef ZV_PLATFORM_ZVAPPNOTIFICATION_H
#define ZV_PLATFORM_ZVAPPNOTIFICATION_H

#include "core/ZVMemory.h"
#include "core/ZVString.h"

#include <cstdint>

namespace zorva {

// A document of the host's.  The library never calls its operations.
class ZVDocument {
public:
  virtual ~ZVDocument() {}
  virtual void hostOperation1() {}
  virtual void hostOperation2() {}
};

class ZVAppNotification {
public:
  ZVAppNotification(const char *type, const ZVString &text) : m_type(type), m_text(text) {}
  virtual ~ZVAppNotification() {}

  const char *getType() const { return m_type; }
  const ZVString &getText() const { return m_text; }

private:
  const char *m_type;
  ZVString m_text;
};

// Progress of a load: done out of total [bytes, or whatever the sender counts].
class ZVProgressNotification : public ZVAppNotification {
public:
  ZVProgressNotification(const ZVString &text, uint64_t done, uint64_t total)
      : ZVAppNotification("ProgressNotification", text), m_done(done), m_total(total) {}
  uint64_t getDone() const { return m_done; }
  uint64_t getTotal() const { return m_total; }

private:
  uint64_t m_done;
  uint64_t m_total;
};

// A named value: the text is the name.
class ZVStringDataNotification : public ZVAppNotification {
public:
  ZVStringDataNotification(const ZVString &name, const ZVString &value)
      : ZVAppNotification("StringDataNotification", name), m_value(value) {}
  const ZVString &getValue() const { return m_value; }

private:
  ZVString m_value;
};

class ZVDocumentNotification : public ZVAppNotification {
public:
  ZVDocumentNotification(const ZVString &text, ZVDocument &document)
      : ZVAppNotification("DocumentNotification", text), m_document(document) {}
  ZVDocument &getDocument() const { return m_document; }

private:
  ZVDocument &m_document;
};

// Set by the host on an application view (not owned by it).
class ZVAppNotificationListener {
public:
  virtual ~ZVAppNotificationListener() {}
  // The answer is the sender's to interpret.
  virtual bool notify(ZVAppNotification &notification) = 0;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_ZVAPPNOTIFICATION_H
