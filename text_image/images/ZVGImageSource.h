// Where an image's bytes come from: the one point at which images meet the
// fetching layer.
//
// A whole-file source fills the image's buffer (appending at its current
// size, so the image may empty it between calls) and reports the running
// total, then a final state, 4 done or 5 error; a stream source hands over
// the body of an open HTTP GET block by block.  Every call arrives from a
// timer pass or the network layer's callbacks, never from inside create.
//
// The built-in sources: whole files of "http", "https", "file" and "data"
// URLs through an asynchronous ZVFetcher (the work starts one timer pass
// after creation); streams of "http" URLs through a queued GET from the
// platform's HTTP manager (none without a manager).  setFactory lets a test
// supply its own sources.
//
// Ownership: the image owns its source and deletes it, never from inside a
// call the source is making; deleting a source stops it silently.
#ifndef ZV_TEXT_IMAGE_IMAGES_ZVGIMAGESOURCE_H
#define ZV_TEXT_IMAGE_IMAGES_ZVGIMAGESOURCE_H

#include <cstdint>

#include "core/ZVFlexAnchor.h"
#include "core/ZVMemory.h"

namespace zorva {

class ZVUrl;

class ZVGImageSourceReceiver {
public:
  virtual ~ZVGImageSourceReceiver() {}
  // Whole files: 0 to 3 progress (ignored by images), 4 done, 5 error.
  virtual void sourceStateChanged(int state) = 0;
  // Whole files: the buffer now holds total bytes; false abandons the fetch.
  virtual bool sourceDataReceived(uint32_t total) = 0;
  // Streams: length body bytes; false abandons the stream.
  virtual bool sourceBodyReceived(const char *bytes, uint32_t length) = 0;
};

class ZVGImageSource {
public:
  ZV_MEMORY_OPERATORS

  virtual ~ZVGImageSource() {}

  using Factory = ZVGImageSource *(*)(ZVGImageSourceReceiver &receiver, const ZVUrl &url,
                                      ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer,
                                      bool stream);

  // A started source for the URL, or null (no source for it, or memory).
  static ZVGImageSource *create(ZVGImageSourceReceiver &receiver, const ZVUrl &url,
                                ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer, bool stream);
  // Replaces the built-in sources (null restores them).
  static void setFactory(Factory factory);
  // The built-in sources, for a factory that handles only some URLs.
  static ZVGImageSource *createBuiltIn(ZVGImageSourceReceiver &receiver, const ZVUrl &url,
                                       ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer,
                                       bool stream);
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_IMAGES_ZVGIMAGESOURCE_H
