// The owner of a ZVFetcher, told what happens to its fetch.
//
// States (stateChanged): 0 to 3 relayed from the HTTP request for http and
// https (0 idle, 1 connected, 2 request sent, 3 headers received), then 4
// done or 5 failed; file: and data: fetches report only 4 or 5.
// dataReceived says that new bytes are in the fetcher's buffer, which now
// holds `total` bytes; false aborts the fetch.  headerLine gets every
// response header line (http and https only).  restarted says that the HTTP
// request started over (a redirect, an answered challenge, a dropped
// kept-alive connection); the bytes already received stay in the buffer.
//
// A receiver may delete the fetcher inside stateChanged or dataReceived;
// the fetcher touches nothing of itself afterwards.
#ifndef ZV_NET_ZVFETCHERRECEIVER_H
#define ZV_NET_ZVFETCHERRECEIVER_H

#include <cstdint>

namespace zorva {

class ZVFetcher;
class ZVString;

class ZVFetcherReceiver {
public:
  virtual ~ZVFetcherReceiver() {}
  virtual void stateChanged(ZVFetcher *fetcher, int state) = 0;
  virtual bool dataReceived(ZVFetcher *fetcher, uint32_t total) = 0;
  virtual bool headerLine(ZVFetcher *fetcher, const ZVString &line) = 0;
  virtual void restarted() = 0;
};

}  // namespace zorva

#endif  // ZV_NET_ZVFETCHERRECEIVER_H
