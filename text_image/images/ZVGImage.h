// A decoded raster image shared by everyone who asks for the same URL, and
// the process-wide list of images (the image heap).
//
// create answers the image for (URL, accelerated flag), making it when the
// list holds none: the image fetches its bytes, recognises the format from
// the first 13, decodes JPEG and PNG into a platform pixmap and tells its
// receivers.  Two kinds exist: the fetched image (ZVGFetcherImage) and the
// motion-JPEG stream image (ZVGStreamImage), which keeps decoding frames.
// Decoded pixmaps are counted against the platform's system or video
// memory tracker; additions and removals are logged at level 2 when the
// platform's verbose flag is set.
//
// Protocol: every successful create is matched by one release with the
// same receiver; the last release deletes the image.  Receivers hear one
// final state (0 decoded or 2 failed) from a fetched image, every frame (1)
// from a stream image; one that joins a decoded or failed image hears that
// state from the image's timer at the next pass.  Receivers may release the
// image or create images from inside a notification; a receiver released
// during a notification is not called afterwards.
//
// Deletion is never done inside a call made by the image's own source or
// decoder, or inside a notification: the image's timer does it at the next
// pass (a source that finished, an image whose last reference went).
//
// Main thread only.
#ifndef ZV_TEXT_IMAGE_IMAGES_ZVGIMAGE_H
#define ZV_TEXT_IMAGE_IMAGES_ZVGIMAGE_H

#include <cstdint>

#include "core/ZVArray.h"
#include "core/ZVFlexAnchor.h"
#include "net/ZVUrl.h"
#include "platform/ZVTimer.h"
#include "text_image/images/ZVGImageReceiver.h"
#include "text_image/images/ZVImageDecoderReceiver.h"
#include "text_image/images/ZVGImageSource.h"

namespace zorva {

class ZVImageDecoder;
class ZVPixMap;

class ZVGImage : public ZVTimerListener,
                 protected ZVGImageSourceReceiver,
                 protected ZVImageDecoderReceiver {
public:
  ZV_MEMORY_OPERATORS

  // The image's format, as the pixmap's image type records it.
  enum Type {
    TYPE_INTERNAL = 0,
    TYPE_JPEG = 1,
    TYPE_PNG = 2,
    TYPE_BMP = 3,
    TYPE_GIF = 4,
  };
  // Bytes the format is recognised from.
  static const uint32_t kSniffBytes = 13;

  // The shared image for (url, accelerated), newest first; else a new one:
  // a stream image (stream set; "http" URLs only, any letter case) or a
  // fetched image with the byte budget (0: none; JPEGs are scaled down to
  // meet it, larger PNGs fail).  depth: 16, 24 or 32 bits per pixel, 0 for
  // 32.  A shared image keeps its first creator's stream flag, budget and
  // depth.  Null when the image cannot be made or has no source.
  static ZVGImage *create(ZVGImageReceiver &receiver, const ZVUrl &url, bool stream,
                          uint32_t budget, bool accelerated, uint8_t depth);
  // Removes the receiver's first occurrence, drops one reference and deletes
  // the image when none is left; answers null (for the caller's pointer).
  ZVGImage *release(ZVGImageReceiver &receiver);

  virtual bool isStream() const { return false; }
  // The fetcher or request of the image exists.
  virtual bool hasSource() const { return m_source != nullptr; }

  // The decoded picture (a stream image's current frame), or null.
  ZVPixMap *getPixMap() const { return m_pixmap; }
  uint32_t getType() const { return m_type; }
  bool isAccelerated() const { return m_accelerated; }
  bool hasFailed() const { return m_failed; }
  const ZVUrl &getUrl() const { return m_url; }
  uint32_t getReferences() const { return m_references; }
  uint32_t getReceiverCount() const { return m_receivers.getCount(); }

  // The image heap, newest first.
  static ZVGImage *getFirst();
  ZVGImage *getNext() const { return m_next; }

  // Format tests over the first bytes of a file.
  static bool isJpeg(const char *bytes, uint32_t size);  // FF D8 FF
  static bool isPng(const char *bytes, uint32_t size);   // 89 'PNG' 0D 0A 1A 0A
  static bool isGif(const char *bytes, uint32_t size);   // "GIF87a" or "GIF89a"
  static bool isBmp(const char *bytes, uint32_t size);   // "BM"

protected:
  // Links the image at the head of the list.
  ZVGImage(const ZVUrl &url, bool accelerated, uint8_t depth);
  // Deletes the source first, then the pixmap (logged) and the decoder, and
  // unlinks the image.
  ~ZVGImage() override;
  ZVGImage(const ZVGImage &) = delete;
  ZVGImage &operator=(const ZVGImage &) = delete;

  // Tells every receiver the state, last first; states 0 and 2 empty the
  // list first.  Receivers released meanwhile are skipped.
  void notifyReceivers(int state);
  // The receivers that joined since the last notification hear the image's
  // state (stream images keep their other receivers).
  virtual void tellLateReceivers();
  // The source has finished: it is deleted at the next timer pass.
  void retireSource();
  // The pixmap's memory type follows the accelerated flag.
  void bookPixMap(ZVPixMap *pixmap);
  // "Image heap: ..." for a new pixmap, with the verbose flag.
  void logAddition() const;

  // Counts the calls on the stack made by the image's source, decoder or
  // notification, during which the image is never deleted.
  class Busy {
  public:
    explicit Busy(ZVGImage &image) : m_image(image) { ++m_image.m_busy; }
    ~Busy() { --m_image.m_busy; }

  private:
    ZVGImage &m_image;
  };

  // Calls every receiver of told with the state, last first, skipping those
  // released meanwhile; told itself is not changed.
  void tell(ZVArray<ZVGImageReceiver *, 1> &told, int state);
  // The receiver at index has left the list.
  virtual void receiverRemoved(uint32_t) {}
  const ZVArray<ZVGImageReceiver *, 1> &receivers() const { return m_receivers; }

  ZVFlexAnchor<char, ZVMallocFlexImplementor> m_buffer;  // bytes not yet handed to a decoder
  ZVImageDecoder *m_decoder = nullptr;                   // owned
  ZVPixMap *m_pixmap = nullptr;                          // owned
  ZVGImageSource *m_source = nullptr;                    // owned; the fetcher or request
  bool m_accelerated;
  uint8_t m_depth;  // [bits per pixel]; 0 lets the decoder choose 32
  bool m_failed = false;
  uint32_t m_type = TYPE_INTERNAL;

private:
  void timerFired(ZVTimer &timer, uint32_t now) override;
  // Skips the receiver in the notification under way, if it is in it.
  void forgetInNotification(ZVGImageReceiver *receiver);
  // Removes the receiver's first occurrence; false when it is not there.
  bool removeReceiver(ZVGImageReceiver *receiver);

  uint32_t m_references = 0;
  ZVArray<ZVGImageReceiver *, 1> m_receivers;
  ZVUrl m_url;
  ZVTimer m_timer;
  ZVGImage *m_next;
  uint32_t m_busy = 0;
  bool m_sourceRetired = false;
  // The notification under way: its receivers and how many are still to
  // be called (from the last down).
  ZVArray<ZVGImageReceiver *, 1> *m_notifying = nullptr;
  uint32_t m_notifyLeft = 0;
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_IMAGES_ZVGIMAGE_H
