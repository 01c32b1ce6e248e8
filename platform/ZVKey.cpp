// Key events from names, and the identifier table.  See ZVKey.h.
#include "platform/ZVKey.h"

#include "core/ZVBSearch.h"

#include <cstring>

namespace zorva {

namespace {

struct KeyRow {
  uint32_t code;
  const char *identifier;
};

// Sorted by code, ascending; searched by code by bisection and by
// identifier from the last row to the first.
const KeyRow kKeys[] = {
    {3, "U+0018"},
    {6, "Help"},
    {8, "U+0008"},
    {9, "U+0009"},
    {12, "U+000c"},
    {13, "Enter"},
    {16, "Shift"},
    {17, "Control"},
    {18, "Alt"},
    {19, "Pause"},
    {20, "CapsLock"},
    {27, "U+001B"},
    {32, "U+0020"},
    {33, "PageUp"},
    {34, "PageDown"},
    {35, "End"},
    {36, "Home"},
    {37, "Left"},
    {38, "Up"},
    {39, "Right"},
    {40, "Down"},
    {44, "PrintScreen"},
    {45, "Insert"},
    {46, "U+007F"},
    {112, "F1"},
    {113, "F2"},
    {114, "F3"},
    {115, "F4"},
    {116, "F5"},
    {117, "F6"},
    {118, "F7"},
    {119, "F8"},
    {120, "F9"},
    {121, "F10"},
    {122, "F11"},
    {123, "F12"},
    {124, "F13"},
    {125, "F14"},
    {126, "F15"},
    {127, "F16"},
    {128, "F17"},
    {129, "F18"},
    {130, "F19"},
    {131, "F20"},
    {132, "F21"},
    {133, "F22"},
    {134, "F23"},
    {135, "F24"},
    {144, "NumLock"},
    {145, "Scroll"},
    {224, "Meta"},
    {0xE0000, "Red"},
    {0xE0001, "Green"},
    {0xE0002, "Yellow"},
    {0xE0003, "Blue"},
    {0xE0004, "Purple"},
    {0xE0005, "Orange"},
    {0xE0010, "MediaPlay"},
    {0xE0011, "MediaPause"},
    {0xE0012, "MediaStop"},
    {0xE0013, "MediaRewind"},
    {0xE0014, "MediaFastForward"},
    {0xE0015, "MediaPreviousTrack"},
    {0xE0016, "MediaNextTrack"},
    {0xE0017, "MediaRecord"},
    {0xE0018, "MediaPlayPause"},
    {0xE0020, "BrowserBack"},
    {0xE0021, "BrowserForward"},
    {0xE0022, "BrowserRefresh"},
    {0xE0023, "BrowserStop"},
    {0xE0030, "ChannelUp"},
    {0xE0031, "ChannelDown"},
    {0xE0032, "TV"},
    {0xE0033, "Menu"},
    {0xE0034, "Info"},
    {0xE0035, "Power"},
    {0xE0036, "PowerOn"},
    {0xE0037, "PowerOff"},
    {0xE0038, "-/--"},
    {0xE0039, "Brand"},
    {0xE003A, "Yes"},
    {0xE003B, "No"},
    {0xE00F0, "VolumeMute"},
    {0xE00F1, "VolumeMuteOn"},
    {0xE00F2, "VolumeMuteOff"},
    {0xE00F3, "VolumeUp"},
    {0xE00F4, "VolumeDown"},
    {0xE0100, "Exit"},
    {0xE0110, "EPG"},
    {0xE0111, "Teletext"},
    {0xE0112, "VOD"},
    {0xE0113, "AV"},
    {0xE0114, "RecordList"},
    {0xE0115, "PlayList"},
    {0xE0116, "Web"},
    {0xE0117, "Portal"},
    {0xE0118, "DVR"},
    {0xE0119, "Content"},
    {0xE011A, "Favourites"},
    {0xE011B, "Games"},
    {0xE011C, "Mosaic"},
    {0xE011D, "Services"},
    {0xE011E, "RecordManager"},
    {0xE011F, "Radio"},
    {0xE0120, "Search"},
    {0xE0121, "Music"},
    {0xE0122, "Media"},
    {0xE0123, "Promos"},
    {0xE0124, "Phone"},
    {0xE0200, "Language"},
    {0xE0201, "AspectRatio"},
    {0xE0202, "Zoom"},
    {0xE0203, "PiP"},
    {0xE0204, "Input"},
    {0xE0205, "PiPSwap"},
    {0xE0206, "Subtitles"},
    {0xE0300, "#"},
    {0xE0301, "Dial"},
    {0xE030A, "KeyboardExtend"},
    {0xE0310, "SliderUp"},
    {0xE0311, "SliderDown"},
    {0xE0400, "BacklightOn"},
    {0xE0401, "BacklightOff"},
    {0xE0402, "BacklightToggle"},
    {0xE0403, "ContrastUp"},
    {0xE0404, "ContrastDown"},
    {0xE0405, "BrightnessUp"},
    {0xE0406, "BrightnessDown"},
    {0xE0500, "DictaphonePlay"},
    {0xE0501, "DictaphonePause"},
    {0xE0502, "DictaphoneStop"},
    {0xE0503, "DictaphoneRecord"},
};
const unsigned kKeyCount = sizeof kKeys / sizeof kKeys[0];
static_assert(sizeof kKeys / sizeof kKeys[0] == 132, "the identifier table has 132 rows");

int compareCode(const void *key, const void *element) {
  const uint32_t a = *static_cast<const uint32_t *>(key);
  const uint32_t b = static_cast<const KeyRow *>(element)->code;
  return a < b ? -1 : (a > b ? 1 : 0);
}

uint32_t upperAscii(uint32_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the table's identifier for code is the "U+XXXX" form of code
// itself (or "Enter" for a carriage return): then the character and the
// key mean the same.
bool namesItself(uint32_t code, const char *identifier) {
  if (code == 13)
    return true;
  if (std::strlen(identifier) != 6 || identifier[0] != 'U' || identifier[1] != '+')
    return false;
  uint32_t value = 0;
  for (int i = 2; i < 6; ++i)
    value = value * 16 + uint32_t(hexDigit(identifier[i]));
  return value == code;
}

// The key code of a character typed as a key name.
uint32_t codeForCharacter(uint32_t cp) {
  const uint32_t code = upperAscii(cp);
  const char *identifier = ZVKey(0, code, MODIFIER_NONE, ZVKey::KEY_DOWN).getKeyIdentifier();
  if (!identifier || namesItself(code, identifier))
    return code;
  // The code belongs to another key; a row spelt as the character itself
  // ("#") is that character's key.
  unsigned char utf8[4];
  const int n = ZVSubStringUTF8::charToSeq(cp, utf8);
  uint32_t own = 0;
  ZVKey::codeForIdentifier(ZVSubString(reinterpret_cast<const char *>(utf8), unsigned(n)), own);
  return own;
}

}  // namespace

const char *ZVKey::identifierForCode(uint32_t keyCode) {
  const void *row = zv_bsearch(&keyCode, kKeys, kKeyCount, sizeof(KeyRow), compareCode);
  return row ? static_cast<const KeyRow *>(row)->identifier : nullptr;
}

bool ZVKey::codeForIdentifier(const ZVSubString &name, uint32_t &keyCode) {
  for (unsigned i = kKeyCount; i-- > 0;) {
    if (name == kKeys[i].identifier) {
      keyCode = kKeys[i].code;
      return true;
    }
  }
  return false;
}

ZVKey::ZVKey(const ZVSubStringUTF8 &name, ModifierKey modifiers, KeyState state)
    : m_character(0), m_keyCode(0), m_modifiers(modifiers), m_state(state) {
  if (name.isEmpty())
    return;
  unsigned int cp = 0;
  bool character = false;
  if (name.getNextPos(0) == name.getLength() && ZVSubStringUTF8::seqToChar(name, cp)) {
    character = true;
  } else if (codeForIdentifier(name, m_keyCode)) {
    return;
  } else if (name.getLength() == 6 && name[0] == 'U' && name[1] == '+') {
    character = true;
    cp = 0;
    for (unsigned i = 2; i < 6 && character; ++i) {
      const int d = hexDigit(name[i]);
      character = d >= 0;
      if (character)
        cp = cp * 16 + uint32_t(d);
    }
  }
  if (!character)
    return;
  m_keyCode = codeForCharacter(cp);
  m_character = state == KEY_CHARACTER ? cp : 0;
}

const char *ZVKey::getKeyIdentifier() const {
  if (m_character != 0)
    return nullptr;
  if (m_keyCode == 13 && m_modifiers == MODIFIER_ALT)
    return "Accept";
  if (m_keyCode == 14)
    return "Enter";
  if (m_keyCode == 0)
    return nullptr;
  return identifierForCode(m_keyCode);
}

}  // namespace zorva
