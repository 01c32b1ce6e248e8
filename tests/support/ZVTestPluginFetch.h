// A fetch double for plug-in streams: installed as the streams' fetch
// factory, it records each request (URL, body, headers) and lets the test
// deliver bytes and end the fetch, as the fetcher would from the main loop.
#ifndef ZV_TESTS_SUPPORT_ZVTESTPLUGINFETCH_H
#define ZV_TESTS_SUPPORT_ZVTESTPLUGINFETCH_H

#include "net/ZVUrl.h"
#include "platform/plugins/internal/ZVPluginFetch.h"

#include <string>
#include <utility>
#include <vector>

namespace zorva {

class ZVTestPluginFetch : public ZVPluginFetch {
public:
  ZVTestPluginFetch(ZVPluginFetchReceiver &receiver, const ZVUrl &url,
                    ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer, const ZVString *body);
  ~ZVTestPluginFetch() override;

  void setRequestHeader(const ZVString &name, const ZVString &value) override;
  bool startFetch() override;

  // Appends the bytes to the stream's buffer and reports them; the fetch may
  // be gone afterwards (check live()).  False when the receiver refused.
  bool feed(const std::string &bytes);
  // Reports state 4 or 5.
  void finish(int state);

  std::string url;
  bool post;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool started = false;

  // Fetches alive now, oldest first.
  static std::vector<ZVTestPluginFetch *> &live();
  static void install();
  static void uninstall();
  // The next start fails / the next creation answers null.
  static bool failNextStart;
  static bool failNextCreate;

private:
  ZVPluginFetchReceiver *m_receiver;
  ZVFlexAnchor<char, ZVMallocFlexImplementor> *m_buffer;
};

}  // namespace zorva

#endif  // ZV_TESTS_SUPPORT_ZVTESTPLUGINFETCH_H
