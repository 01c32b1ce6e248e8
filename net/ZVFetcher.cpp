// The fetcher: the start, the four roads by scheme, and the face that turns
// the HTTP request's calls into the receiver's.
//
// Every call out to the receiver after which work remains holds a
// ZVDeletedCheck on the fetcher's hook: the receiver may delete the fetcher
// there, and nothing of it is touched afterwards.
#include "net/ZVFetcher.h"

#include "net/ZVDataUrl.h"
#include "net/ZVFetcherReceiver.h"
#include "net/ZVGUnzip.h"
#include "net/ZVHttpManager.h"
#include "net/ZVHttpRequest.h"
#include "platform/ZVPlatform.h"

#include <cstring>

namespace zorva {

namespace {

bool isHttpScheme(const ZVString &scheme) {
  return scheme.equalsNoCase("http") || scheme.equalsNoCase("https");
}

bool hasGzipMagic(const ZVFlexAnchor<char, ZVMallocFlexImplementor> &data) {
  return data.size > 2 && static_cast<unsigned char>(data.data[0]) == 0x1F &&
         static_cast<unsigned char>(data.data[1]) == 0x8B;
}

}  // namespace

ZVFetcher::ZVFetcher(ZVFetcherReceiver &receiver, const ZVUrl &url,
                     ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer, bool async)
    : m_receiver(&receiver), m_url(url), m_buffer(&buffer), m_contentType("text/plain"),
      m_method("GET"), m_flags(0), m_request(nullptr), m_httpReceiver(*this), m_status(0),
      m_timer(*this), m_failedFlag(nullptr), m_roomBlock(nullptr), m_room(0), m_roomSize(0) {
  init(async);
}

ZVFetcher::ZVFetcher(ZVFetcherReceiver &receiver, const ZVUrl &url,
                     ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer,
                     const ZVString &contentType, const ZVString &body,
                     const ZVString &contentEncoding, bool async)
    : m_receiver(&receiver), m_url(url), m_buffer(&buffer), m_contentType(contentType),
      m_body(body), m_contentEncoding(contentEncoding), m_method("POST"),
      m_flags(kSendBodyHeaders), m_request(nullptr), m_httpReceiver(*this), m_status(0),
      m_timer(*this), m_failedFlag(nullptr), m_roomBlock(nullptr), m_room(0), m_roomSize(0) {
  init(async);
}

ZVFetcher::ZVFetcher(const ZVString &method, ZVFetcherReceiver &receiver, const ZVUrl &url,
                     ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer,
                     const ZVString &contentType, const ZVString &body,
                     const ZVString &contentEncoding, bool async)
    : m_receiver(&receiver), m_url(url), m_buffer(&buffer), m_contentType(contentType),
      m_body(body), m_contentEncoding(contentEncoding), m_method(method),
      m_flags(method.equalsNoCase("POST") ? kSendBodyHeaders : 0), m_request(nullptr),
      m_httpReceiver(*this), m_status(0), m_timer(*this), m_failedFlag(nullptr),
      m_roomBlock(nullptr), m_room(0), m_roomSize(0) {
  init(async);
}

void ZVFetcher::init(bool async) {
  if (async)
    m_flags |= kAsync;
}

ZVFetcher::~ZVFetcher() {
  ZVHttpRequest *request = m_request;
  m_request = nullptr;
  delete request;
}

bool ZVFetcher::setRequestHeader(const ZVString &name, const ZVString &value) {
  if (!ZVHttpRequest::isAcceptableHeader(name, value))
    return false;
  if (!m_headers.append(name))
    return false;
  if (!m_headers.append(value)) {
    m_headers.removeAt(m_headers.getCount() - 1);
    return false;
  }
  if (name.equalsNoCase("Content-Type"))
    m_contentType = value;
  return true;
}

bool ZVFetcher::startFetch() {
  if (m_flags & kAsync) {
    m_timer.triggerIn(1);
    return true;
  }
  return doFetch();
}

void ZVFetcher::timerFired(ZVTimer &, uint32_t) { doFetch(); }

void ZVFetcher::reportState(int state) {
  if (state == 5 && m_failedFlag)
    *m_failedFlag = true;
  m_receiver->stateChanged(this, state);
}

bool ZVFetcher::doFetch() {
  m_timer.disable();
  m_buffer->resize(0);
  m_roomBlock = nullptr;
  m_room = 0;
  // A new start never shares anything with the last one: its request (and
  // with it the connection) goes back before anything else is made.
  ZVHttpRequest *previous = m_request;
  m_request = nullptr;
  delete previous;
  m_status = 0;
  m_statusText = ZVString();

  const ZVString &scheme = m_url.getScheme();
  if (isHttpScheme(scheme)) {
    ZVHttpManager *manager = ZVHttpManager::instance();
    return sendRequest(manager ? manager->createHttpRequest(m_httpReceiver, m_url,
                                                            (m_flags & kAsync) != 0)
                               : nullptr);
  }
  if (scheme.equalsNoCase("file"))
    return fetchFile();
  if (scheme.equalsNoCase("data")) {
    if (!zv_decodeDataUrl(m_url, *m_buffer)) {
      reportState(5);
      return false;
    }
    return deliverWhole();
  }
  reportState(5);
  return false;
}

bool ZVFetcher::sendRequest(ZVHttpRequest *request) {
  m_request = request;
  if (!request) {
    reportState(5);
    return false;
  }
  // The queue is kept: a later start hands the same headers to its new
  // request.  The request drops empty values and keeps one value per name,
  // so an empty encoding sends nothing and a queued type goes out once.
  for (unsigned int i = 0; i + 1 < m_headers.getCount(); i += 2)
    request->setRequestHeader(m_headers[i], m_headers[i + 1]);
  if (m_flags & kSendBodyHeaders) {
    request->setRequestHeader(ZVString("Content-Encoding"), m_contentEncoding);
    request->setRequestHeader(ZVString("Content-Type"), m_contentType);
  }
  // The body is given before the request opens: a kept-alive connection
  // writes at once, and the receiver then hears 1 before 2.  The face's
  // send on 1 finds it given and changes nothing.
  request->send(m_body);
  if (m_flags & kAsync)
    return request->open(m_method);

  // The flag lives on this frame, so the answer survives a receiver that
  // deletes the fetcher on its 5.
  bool failed = false;
  bool *outer = m_failedFlag;
  m_failedFlag = &failed;
  ZVDeletedCheck guard(m_deletedHook);
  bool opened = request->open(m_method);
  if (opened && !guard.wasDeleted() && m_request == request)
    request->receiveBlocking();
  if (!guard.wasDeleted())
    m_failedFlag = outer;
  return opened && !failed;
}

bool ZVFetcher::fetchFile() {
  ZVPlatform *platform = ZVPlatform::instance();
  if (platform && platform->verbose)
    ZVPlatform::prettyPrint(LOG_PROGRESS, "Loading file\n");
  const ZVString name = m_url.toPlatformFilename();
  if (!platform || !platform->readFile(ZVSubString(name), *m_buffer)) {
    reportState(5);
    return false;
  }
  // Case-sensitive, as the names gzip writes: ".gz" and ".svgz" alike.
  if (m_url.getPath().endsWith(ZVSubString("gz")) && hasGzipMagic(*m_buffer)) {
    ZVFlexAnchor<char, ZVMallocFlexImplementor> inflated;
    ZVGUnzip unzip(m_buffer->data, m_buffer->size);
    if (unzip.readIntoFlexAnchor(inflated, kInflateStep) != ZVGUnzip::Complete) {
      reportState(5);  // the compressed bytes stay in the buffer
      return false;
    }
    m_buffer->resize(0);
    m_buffer->data = inflated.data;
    m_buffer->size = inflated.size;
    inflated.data = nullptr;
    inflated.size = 0;
  }
  return deliverWhole();
}

void ZVFetcher::trimBuffer() {
  if (m_buffer->data && m_buffer->data == m_roomBlock && m_buffer->size == m_roomSize &&
      m_room > m_buffer->size)
    m_buffer->resize(m_buffer->size);  // a failed cut keeps the larger block
  m_roomBlock = nullptr;
  m_room = 0;
}

bool ZVFetcher::deliverWhole() {
  ZVDeletedCheck guard(m_deletedHook);
  const bool accepted = m_receiver->dataReceived(this, m_buffer->size);
  if (!guard.wasDeleted())
    reportState(accepted ? 4 : 5);
  return accepted;
}

// --- The HTTP request's face ------------------------------------------------

void ZVFetcherHttpReceiver::stateChanged(int state) {
  ZVFetcher &fetcher = *m_fetcher;
  ZVHttpRequest *request = fetcher.m_request;
  if (request) {
    fetcher.m_status = request->getStatus();
    fetcher.m_statusText = request->getStatusText();
  }
  if (state == 4 && fetcher.m_status >= 400 && fetcher.m_status <= 599)
    state = 5;
  if (request && state == 1) {
    ZVDeletedCheck guard(fetcher.m_deletedHook);
    request->send(fetcher.m_body);
    if (guard.wasDeleted())
      return;
  }
  if (request && state == 3)
    fetcher.m_url = request->getUrl();
  if (state >= 4)
    fetcher.trimBuffer();
  fetcher.reportState(state);
}

bool ZVFetcherHttpReceiver::headerLine(const ZVSubString &line) {
  ZVFetcher &fetcher = *m_fetcher;
  fetcher.m_receiver->headerLine(&fetcher, ZVString(line.data, static_cast<int>(line.length)));
  return true;
}

void ZVFetcherHttpReceiver::restarted() { m_fetcher->m_receiver->restarted(); }

bool ZVFetcherHttpReceiver::dataReceived(const char *bytes, unsigned int length) {
  if (length == 0)
    return true;
  ZVFetcher &fetcher = *m_fetcher;
  ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer = *fetcher.m_buffer;
  const unsigned int held = buffer.size;
  if (length > 0xFFFFFFFFu - held)
    return false;
  const unsigned int needed = held + length;
  // An owner that took bytes out resized the block: its room is unknown.
  const bool roomKnown =
      buffer.data && buffer.data == fetcher.m_roomBlock && held == fetcher.m_roomSize;
  if (needed > (roomKnown ? fetcher.m_room : held)) {
    // Doubling: every byte is copied about once more however many pieces
    // arrive.  Room the pages of which are never written costs no memory.
    unsigned int room = held > 0x7FFFFFFFu ? 0xFFFFFFFFu : held * 2;
    if (room < needed)
      room = needed;
    void *block = ZVMallocFlexImplementor::resize(buffer.data, room);
    if (!block && room > needed) {
      room = needed;
      block = ZVMallocFlexImplementor::resize(buffer.data, room);
    }
    if (!block)
      return false;
    buffer.data = static_cast<char *>(block);
    fetcher.m_roomBlock = buffer.data;
    fetcher.m_room = room;
  }
  std::memcpy(buffer.data + held, bytes, length);
  buffer.size = needed;
  fetcher.m_roomSize = needed;
  return fetcher.m_receiver->dataReceived(&fetcher, buffer.size);
}

}  // namespace zorva
