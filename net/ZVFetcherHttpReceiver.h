// The face a ZVFetcher shows its HTTP request: it turns the request's calls
// into the fetcher's (status copied first, a 4xx or 5xx completion reported
// as failure, the body sent once connected, the final URL taken with the
// headers, body bytes appended to the fetcher's buffer).
//
// It lives inside its fetcher and holds a pointer back to it; it is never
// made on its own.
#ifndef ZV_NET_ZVFETCHERHTTPRECEIVER_H
#define ZV_NET_ZVFETCHERHTTPRECEIVER_H

#include "net/ZVHttpReceiver.h"

namespace zorva {

class ZVFetcher;

class ZVFetcherHttpReceiver : public ZVHttpReceiver {
public:
  explicit ZVFetcherHttpReceiver(ZVFetcher &fetcher) : m_fetcher(&fetcher) {}
  ZVFetcherHttpReceiver(const ZVFetcherHttpReceiver &) = delete;
  ZVFetcherHttpReceiver &operator=(const ZVFetcherHttpReceiver &) = delete;

  void stateChanged(int state) override;
  bool headerLine(const ZVSubString &line) override;
  void restarted() override;
  bool dataReceived(const char *bytes, unsigned int length) override;

private:
  ZVFetcher *m_fetcher;
};

}  // namespace zorva

#endif  // ZV_NET_ZVFETCHERHTTPRECEIVER_H
