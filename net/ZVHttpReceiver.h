// The owner of a ZVHttpRequest, told what happens to it.
//
// States (stateChanged): 0 new, 1 connected or connecting (the body may be
// sent), 2 request written, 3 response headers complete, 4 exchange
// complete, 5 failed.  After a redirect or an answered authentication
// challenge the receiver hears only 3, 4 and 5, and `restarted` once per new
// attempt.
//
// headerLine gets every response header line, status line included, without
// its CR LF; dataReceived the decoded body bytes.  A false answer from
// either fails the exchange (state 5).  Any call may delete the request;
// the library touches nothing of it afterwards.
#ifndef ZV_NET_ZVHTTPRECEIVER_H
#define ZV_NET_ZVHTTPRECEIVER_H

namespace zorva {

class ZVSubString;

class ZVHttpReceiver {
public:
  virtual ~ZVHttpReceiver() {}
  virtual void stateChanged(int state) = 0;
  virtual bool headerLine(const ZVSubString &line) = 0;
  virtual void restarted() = 0;
  virtual bool dataReceived(const char *bytes, unsigned int length) = 0;
};

}  // namespace zorva

#endif  // ZV_NET_ZVHTTPRECEIVER_H
