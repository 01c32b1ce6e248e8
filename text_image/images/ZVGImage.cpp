// Sharing, notification, deferred deletion and the heap's log lines.
#include "text_image/images/ZVGImage.h"

#include <cstring>

#include "graphics/ZVPixMap.h"
#include "platform/ZVPlatform.h"
#include "text_image/images/ZVGFetcherImage.h"
#include "text_image/images/ZVGStreamImage.h"
#include "text_image/images/ZVImageDecoder.h"

namespace zorva {

namespace {

ZVGImage *s_first = nullptr;  // the image heap, newest first

const char *const kTypeNames[] = {"internal", "JPEG", "PNG", "BMP", "GIF"};

const char *memoryName(const ZVPixMap *pixmap) {
  return pixmap->getMemoryType() == ZVPixMap::MEMORY_VIDEO ? "Video" : "System";
}

ZVPlatform::TrackerMemoryType trackerOf(const ZVPixMap *pixmap) {
  return pixmap->getMemoryType() == ZVPixMap::MEMORY_VIDEO ? ZVPlatform::TRACKER_VIDEO
                                                           : ZVPlatform::TRACKER_SYSTEM;
}

int byteSize(const ZVPixMap *pixmap) {
  return static_cast<int>(pixmap->getBitsPerPixel() / 8 * pixmap->getWidth() * pixmap->getHeight());
}

ZVPlatform *verbosePlatform() {
  ZVPlatform *platform = ZVPlatform::instance();
  return platform != nullptr && platform->verbose ? platform : nullptr;
}

}  // namespace

ZVGImage::ZVGImage(const ZVUrl &url, bool accelerated, uint8_t depth)
    : m_accelerated(accelerated), m_depth(depth), m_url(url), m_timer(*this), m_next(s_first) {
  s_first = this;
}

ZVGImage::~ZVGImage() {
  delete m_source;
  m_source = nullptr;
  ZVPlatform *platform = verbosePlatform();
  if (m_pixmap != nullptr && platform != nullptr)
    platform->print(LOG_PROGRESS, "Image heap: Removing %d bytes from the %s heap.", byteSize(m_pixmap),
                    memoryName(m_pixmap));
  const ZVPlatform::TrackerMemoryType tracker =
      m_pixmap != nullptr ? trackerOf(m_pixmap) : ZVPlatform::TRACKER_SYSTEM;
  const bool hadPixmap = m_pixmap != nullptr;
  delete m_pixmap;
  m_pixmap = nullptr;
  delete m_decoder;
  m_decoder = nullptr;
  if (hadPixmap && platform != nullptr) {
    const uint32_t total = platform->trackerGetMemoryUse(tracker);
    platform->print(LOG_PROGRESS, " Total size %d bytes (%d MB).\n", static_cast<int>(total),
                    static_cast<int>(total >> 20));
  }
  for (ZVGImage **p = &s_first; *p != nullptr; p = &(*p)->m_next)
    if (*p == this) {
      *p = m_next;
      break;
    }
}

ZVGImage *ZVGImage::getFirst() { return s_first; }

ZVGImage *ZVGImage::create(ZVGImageReceiver &receiver, const ZVUrl &url, bool stream, uint32_t budget,
                           bool accelerated, uint8_t depth) {
  if (stream && !url.getScheme().equalsNoCase("http")) return nullptr;
  for (ZVGImage *image = s_first; image != nullptr; image = image->m_next) {
    if (image->m_references == 0 || image->m_accelerated != accelerated || !(image->m_url == url))
      continue;
    if (!image->m_receivers.append(&receiver)) return nullptr;
    ++image->m_references;
    if (image->m_pixmap != nullptr || image->m_failed) image->m_timer.triggerIn(1);
    return image;
  }
  ZVGImage *image = stream ? static_cast<ZVGImage *>(ZVGStreamImage::make(url, accelerated, depth))
                           : ZVGFetcherImage::make(url, budget, accelerated, depth);
  if (image == nullptr) return nullptr;
  if (!image->hasSource() || !image->m_receivers.append(&receiver)) {
    delete image;
    return nullptr;
  }
  image->m_references = 1;
  return image;
}

ZVGImage *ZVGImage::release(ZVGImageReceiver &receiver) {
  if (!removeReceiver(&receiver)) forgetInNotification(&receiver);
  if (m_references > 0) --m_references;
  if (m_references == 0) {
    if (m_busy > 0)
      m_timer.triggerIn(1);
    else
      delete this;
  }
  return nullptr;
}

bool ZVGImage::removeReceiver(ZVGImageReceiver *receiver) {
  for (uint32_t i = 0; i < m_receivers.getCount(); ++i)
    if (m_receivers[i] == receiver) {
      m_receivers.removeAt(i);
      forgetInNotification(receiver);
      receiverRemoved(i);
      return true;
    }
  return false;
}

void ZVGImage::forgetInNotification(ZVGImageReceiver *receiver) {
  if (m_notifying == nullptr) return;
  for (uint32_t i = 0; i < m_notifyLeft; ++i)
    if ((*m_notifying)[i] == receiver) {
      (*m_notifying)[i] = nullptr;
      return;
    }
}

void ZVGImage::notifyReceivers(int state) {
  ZVArray<ZVGImageReceiver *, 1> told;
  if (state == ZVGImageReceiver::STATE_NEW_FRAME) {
    told = m_receivers;  // the list stays
    if (told.getCount() != m_receivers.getCount()) return;  // no memory: this frame goes untold
  } else {
    told = static_cast<ZVArray<ZVGImageReceiver *, 1> &&>(m_receivers);
  }
  tell(told, state);
}

void ZVGImage::tell(ZVArray<ZVGImageReceiver *, 1> &told, int state) {
  Busy busy(*this);
  ZVArray<ZVGImageReceiver *, 1> *outer = m_notifying;
  const uint32_t outerLeft = m_notifyLeft;
  m_notifying = &told;
  for (m_notifyLeft = told.getCount(); m_notifyLeft > 0;) {
    ZVGImageReceiver *receiver = told[--m_notifyLeft];
    if (receiver != nullptr) receiver->imageStateChanged(state);
  }
  m_notifying = outer;
  m_notifyLeft = outerLeft;
}

void ZVGImage::tellLateReceivers() {
  if (m_receivers.isEmpty()) return;
  if (m_pixmap != nullptr)
    notifyReceivers(ZVGImageReceiver::STATE_DECODED);
  else if (m_failed)
    notifyReceivers(ZVGImageReceiver::STATE_FAILED);
}

void ZVGImage::timerFired(ZVTimer &, uint32_t) {
  if (m_sourceRetired) {
    m_sourceRetired = false;
    delete m_source;
    m_source = nullptr;
  }
  if (m_references == 0) {
    delete this;
    return;
  }
  tellLateReceivers();
}

void ZVGImage::retireSource() {
  m_sourceRetired = true;
  m_timer.triggerIn(1);
}

void ZVGImage::bookPixMap(ZVPixMap *pixmap) {
  pixmap->setMemoryType(m_accelerated ? ZVPixMap::MEMORY_VIDEO : ZVPixMap::MEMORY_SYSTEM);
}

void ZVGImage::logAddition() const {
  ZVPlatform *platform = verbosePlatform();
  if (platform == nullptr || m_pixmap == nullptr) return;
  const uint32_t total = platform->trackerGetMemoryUse(trackerOf(m_pixmap));
  platform->print(LOG_PROGRESS,
                  "Image heap: %s image heap contains a new %s image (size %d bytes). Total heap size "
                  "%d bytes (%d MB).\n",
                  memoryName(m_pixmap), kTypeNames[m_type <= TYPE_GIF ? m_type : 0], byteSize(m_pixmap),
                  static_cast<int>(total), static_cast<int>(total >> 20));
}

bool ZVGImage::isJpeg(const char *b, uint32_t size) {
  return size >= 3 && memcmp(b, "\xFF\xD8\xFF", 3) == 0;
}
bool ZVGImage::isPng(const char *b, uint32_t size) {
  return size >= 8 && memcmp(b, "\x89PNG\r\n\x1A\n", 8) == 0;
}
bool ZVGImage::isGif(const char *b, uint32_t size) {
  return size >= 6 && (memcmp(b, "GIF87a", 6) == 0 || memcmp(b, "GIF89a", 6) == 0);
}
bool ZVGImage::isBmp(const char *b, uint32_t size) { return size >= 2 && b[0] == 'B' && b[1] == 'M'; }

}  // namespace zorva
