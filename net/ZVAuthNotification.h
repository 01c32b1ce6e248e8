// The question the authentication store asks the host when no stored
// credential fits a challenge: sent to the first application view, it names
// the request URL and the challenge's realm; the host's listener fills user
// and password and answers true to have them used (they are not stored).
//
// Built on the store's stack and valid only during the listener's notify
// call; the realm is a view into the challenge text.
#ifndef ZV_NET_ZVAUTHNOTIFICATION_H
#define ZV_NET_ZVAUTHNOTIFICATION_H

#include "core/ZVString.h"
#include "core/ZVSubString.h"
#include "platform/ZVAppNotification.h"

namespace zorva {

class ZVUrl;

class ZVAuthNotification : public ZVAppNotification {
public:
  // The text is the authentication type, "digest" for Basic challenges too.
  ZVAuthNotification(const ZVString &type, const ZVUrl &url, const ZVSubString &realm)
      : ZVAppNotification("AuthNotification", type), m_url(url), m_realm(realm) {}

  const ZVString &getAuthType() const { return getText(); }
  const ZVUrl &getUrl() const { return m_url; }
  const ZVSubString &getRealm() const { return m_realm; }

  // The host's answer.
  ZVString user;
  ZVString password;

private:
  const ZVUrl &m_url;
  ZVSubString m_realm;
};

}  // namespace zorva

#endif  // ZV_NET_ZVAUTHNOTIFICATION_H
