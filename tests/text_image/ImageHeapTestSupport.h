// Receivers and scripted sources for the image heap tests.
#ifndef ZV_TESTS_TEXT_IMAGE_IMAGEHEAPTESTSUPPORT_H
#define ZV_TESTS_TEXT_IMAGE_IMAGEHEAPTESTSUPPORT_H

#include <functional>
#include <string>
#include <vector>

#include "net/ZVUrl.h"
#include "text_image/images/ZVGImage.h"
#include "text_image/images/ZVGImageSource.h"

namespace zv_test {

// Records every state it hears; `then` runs inside the call.
class ImageReceiver : public zorva::ZVGImageReceiver {
public:
  void imageStateChanged(int state) override {
    states.push_back(state);
    if (then) then(state);
  }
  std::vector<int> states;
  std::function<void(int)> then;
  zorva::ZVGImage *image = nullptr;
};

// A source the test drives by hand: whole files (it fills the buffer and
// reports states) or stream bodies.  The live ones are listed in creation
// order; deletion takes them off the list.
class ScriptedSource : public zorva::ZVGImageSource {
public:
  ScriptedSource(zorva::ZVGImageSourceReceiver &r, zorva::ZVFlexAnchor<char, zorva::ZVMallocFlexImplementor> &b,
                 bool s)
      : receiver(r), buffer(b), stream(s) {
    live().push_back(this);
  }
  ~ScriptedSource() override {
    auto &l = live();
    for (size_t i = 0; i < l.size(); ++i)
      if (l[i] == this) l.erase(l.begin() + static_cast<long>(i));
  }
  // Appends bytes to the buffer and reports the total (whole files).
  bool deliver(const std::string &bytes) {
    const uint32_t old = buffer.size;
    if (!buffer.resize(old + static_cast<uint32_t>(bytes.size()))) return false;
    memcpy(buffer.data + old, bytes.data(), bytes.size());
    return receiver.sourceDataReceived(buffer.size);
  }
  bool body(const std::string &bytes) {
    return receiver.sourceBodyReceived(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  void state(int s) { receiver.sourceStateChanged(s); }

  static std::vector<ScriptedSource *> &live() {
    static std::vector<ScriptedSource *> sources;
    return sources;
  }
  // Scripted sources for "http" URLs, the built-in ones for the rest.
  static zorva::ZVGImageSource *factory(zorva::ZVGImageSourceReceiver &r, const zorva::ZVUrl &url,
                                        zorva::ZVFlexAnchor<char, zorva::ZVMallocFlexImplementor> &b,
                                        bool stream) {
    if (!url.getScheme().equalsNoCase("http")) return createBuiltIn(r, url, b, stream);
    if (failNext) {
      failNext = false;
      return nullptr;
    }
    return new ScriptedSource(r, b, stream);
  }
  static inline bool failNext = false;

  zorva::ZVGImageSourceReceiver &receiver;
  zorva::ZVFlexAnchor<char, zorva::ZVMallocFlexImplementor> &buffer;
  bool stream;
};

}  // namespace zv_test

#endif  // ZV_TESTS_TEXT_IMAGE_IMAGEHEAPTESTSUPPORT_H
