// Key events: names to keys, keys to identifiers, characters that would
// alias virtual-key codes, and the identifiers shared with the UI Events
// KeyboardEvent key values (W3C).
#include "platform/ZVKey.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <set>
#include <string>
#include <vector>

using namespace zorva;

namespace {

ZVKey named(const char *name, ZVKey::KeyState state, ModifierKey m = MODIFIER_NONE) {
  return ZVKey(ZVSubStringUTF8(name, unsigned(std::strlen(name))), m, state);
}

std::string identifier(const ZVKey &key) {
  const char *id = key.getKeyIdentifier();
  return id ? id : "(null)";
}

// Every row of the table, found by asking for each code it may hold.
std::vector<std::pair<uint32_t, std::string>> tableRows() {
  std::vector<std::pair<uint32_t, std::string>> rows;
  auto scan = [&](uint32_t from, uint32_t to) {
    for (uint32_t c = from; c < to; ++c)
      if (const char *id = ZVKey::identifierForCode(c))
        rows.emplace_back(c, id);
  };
  scan(0, 0x1000);
  scan(0xE0000, 0xE1000);
  return rows;
}

TEST(Key, NamesGiveCodesAndCharacters) {
  struct Case {
    const char *name;
    ZVKey::KeyState state;
    uint32_t character, code;
  } cases[] = {
      {"a", ZVKey::KEY_CHARACTER, 0x61, 0x41},
      {"a", ZVKey::KEY_DOWN, 0, 0x41},
      {"7", ZVKey::KEY_UP, 0, 0x37},
      {"PageDown", ZVKey::KEY_DOWN, 0, 34},
      {"U+0041", ZVKey::KEY_DOWN, 0, 0x41},
      {"U+00e9", ZVKey::KEY_CHARACTER, 0xE9, 0xE9},
      {"U+00E9", ZVKey::KEY_DOWN, 0, 0xE9},
      {"\xC3\xA9", ZVKey::KEY_CHARACTER, 0xE9, 0xE9},  // é as one UTF-8 character
      {"U+0008", ZVKey::KEY_DOWN, 0, 8},                 // the table row's own name
      {"MediaPlay", ZVKey::KEY_CHARACTER, 0, 0xE0010},
      {"Accept", ZVKey::KEY_DOWN, 0, 0},  // not a table name
      {"pagedown", ZVKey::KEY_DOWN, 0, 0},
      {"U+00G1", ZVKey::KEY_DOWN, 0, 0},
      {"U+041", ZVKey::KEY_DOWN, 0, 0},
      {"", ZVKey::KEY_DOWN, 0, 0},
      {"\xC3", ZVKey::KEY_CHARACTER, 0, 0},  // a sequence cut short
  };
  for (const Case &c : cases) {
    const ZVKey key = named(c.name, c.state, MODIFIER_SHIFT);
    EXPECT_EQ(key.getCharacter(), c.character) << c.name;
    EXPECT_EQ(key.getKeyCode(), c.code) << c.name;
    EXPECT_EQ(key.getModifiers(), MODIFIER_SHIFT);
    EXPECT_EQ(key.getKeyState(), c.state);
  }
}

TEST(Key, CodesGiveIdentifiers) {
  struct Case {
    uint32_t character, code;
    uint32_t modifiers;
    const char *expected;
  } cases[] = {
      {0, 0xE0033, 0, "Menu"},   {0, 0xE0007, 0, "(null)"}, {0, 46, 0, "U+007F"},
      {0, 13, 4, "Accept"},      {0, 13, 5, "Enter"},       {0, 14, 0, "Enter"},
      {0, 0, 0, "(null)"},       {0x41, 13, 0, "(null)"},   {0, 3, 0, "U+0018"},
      {0, 0xE0503, 0, "DictaphoneRecord"},                  {0, 0xFFFFFFFF, 0, "(null)"},
  };
  for (const Case &c : cases) {
    const ZVKey key(c.character, c.code, ModifierKey(c.modifiers),
                    c.character ? ZVKey::KEY_CHARACTER : ZVKey::KEY_DOWN);
    EXPECT_EQ(identifier(key), c.expected) << c.code;
  }
  // A character event has no identifier even for a code in the table.
  EXPECT_EQ(named(" ", ZVKey::KEY_CHARACTER).getKeyIdentifier(), nullptr);
  // A table name wins over the "U+" form: "U+0020" is the space key.
  EXPECT_EQ(identifier(named("U+0020", ZVKey::KEY_CHARACTER)), "U+0020");
}

TEST(Key, CharactersNeverReadAsOtherKeys) {
  // '#' is 0x23 (End), '{' 0x7B (F12), '.' 0x2E (Delete), 'à' 0xE0 (Meta),
  // and U+E0033 would be "Menu": none of them may answer that identifier.
  struct Case {
    const char *name;
    uint32_t code;
    const char *expected;
  } cases[] = {
      {"#", 0xE0300, "#"},  // the table's own row: the hash key
      {"U+0023", 0xE0300, "#"},
      {"{", 0, "(null)"},
      {"!", 0, "(null)"},
      {".", 0, "(null)"},
      {"U+007B", 0, "(null)"},
      {"\xC3\xA0", 0, "(null)"},
      {"\xF3\xA0\x80\xB3", 0, "(null)"},
      // Characters whose code means the same key keep it.
      {" ", 32, "U+0020"},
      {"\t", 9, "U+0009"},
      {"\r", 13, "Enter"},
      {"\x1B", 27, "U+001B"},
      {"z", 0x5A, "(null)"},
  };
  for (const Case &c : cases) {
    const ZVKey down = named(c.name, ZVKey::KEY_DOWN);
    EXPECT_EQ(down.getKeyCode(), c.code) << c.name;
    EXPECT_EQ(identifier(down), c.expected) << c.name;
  }
  const ZVKey typed = named("{", ZVKey::KEY_CHARACTER);
  EXPECT_EQ(typed.getCharacter(), uint32_t('{'));
  EXPECT_EQ(typed.getKeyIdentifier(), nullptr);
  // No single character or "U+" name in the Basic Multilingual Plane reads
  // as a different key's identifier.
  for (uint32_t cp = 1; cp < 0x10000; ++cp) {
    char name[7];
    std::snprintf(name, sizeof name, "U+%04X", cp);
    const ZVKey key = named(name, ZVKey::KEY_DOWN);
    const char *id = key.getKeyIdentifier();
    const bool sameKey = !id || strcasecmp(id, name) == 0 || (cp == 13 && std::strcmp(id, "Enter") == 0) ||
                         (cp == '#' && std::strcmp(id, "#") == 0);
    EXPECT_TRUE(sameKey) << name << " reads as " << id;
  }
}

TEST(Key, TableHas132SortedRowsEachReachableByName) {
  const auto rows = tableRows();
  ASSERT_EQ(rows.size(), 132u);
  for (const auto &row : rows) {
    const ZVKey key = named(row.second.c_str(), ZVKey::KEY_DOWN);
    EXPECT_EQ(key.getKeyCode(), row.first) << row.second;
    EXPECT_EQ(identifier(key), row.second);
  }
}

// UI Events KeyboardEvent key values (W3C), transcribed by hand from the
// specification's tables: modifier, whitespace, navigation, editing, UI,
// device, function, multimedia, audio, browser, TV and media controller
// keys (IME, phone and application launcher keys left out: the table has
// none of theirs).
const char *const kW3CKeyValues[] = {
    "Unidentified", "Alt", "AltGraph", "CapsLock", "Control", "Fn", "FnLock", "Meta", "NumLock",
    "ScrollLock", "Shift", "Symbol", "SymbolLock", "Hyper", "Super", "Enter", "Tab", "ArrowDown",
    "ArrowLeft", "ArrowRight", "ArrowUp", "End", "Home", "PageDown", "PageUp", "Backspace", "Clear",
    "Copy", "CrSel", "Cut", "Delete", "EraseEof", "ExSel", "Insert", "Paste", "Redo", "Undo",
    "Accept", "Again", "Attn", "Cancel", "ContextMenu", "Escape", "Execute", "Find", "Help",
    "Pause", "Play", "Props", "Select", "ZoomIn", "ZoomOut", "BrightnessDown", "BrightnessUp",
    "Eject", "LogOff", "Power", "PowerOff", "PrintScreen", "Hibernate", "Standby", "WakeUp", "F1",
    "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "Soft1", "Soft2", "Soft3",
    "Soft4", "ChannelDown", "ChannelUp", "Close", "MailForward", "MailReply", "MailSend",
    "MediaClose", "MediaFastForward", "MediaPause", "MediaPlay", "MediaPlayPause", "MediaRecord",
    "MediaRewind", "MediaStop", "MediaTrackNext", "MediaTrackPrevious", "New", "Open", "Print",
    "Save", "SpellCheck", "AudioBalanceLeft", "AudioBalanceRight", "AudioVolumeDown",
    "AudioVolumeUp", "AudioVolumeMute", "MicrophoneToggle", "BrowserBack", "BrowserFavorites",
    "BrowserForward", "BrowserHome", "BrowserRefresh", "BrowserSearch", "BrowserStop", "TV",
    "TVInput", "TVPower", "AVRInput", "AVRPower", "ColorF0Red", "ColorF1Green", "ColorF2Yellow",
    "ColorF3Blue", "ColorF4Grey", "ColorF5Brown", "ClosedCaptionToggle", "Dimmer", "DisplaySwap",
    "DVR", "Exit", "Guide", "Info", "InstantReplay", "Link", "ListProgram", "LiveContent", "Lock",
    "MediaApps", "MediaAudioTrack", "MediaLast", "MediaSkipBackward", "MediaSkipForward",
    "NavigateIn", "NavigateNext", "NavigateOut", "NavigatePrevious", "OnDemand", "Pairing",
    "PinPDown", "PinPMove", "PinPToggle", "PinPUp", "PlaySpeedDown", "PlaySpeedReset",
    "PlaySpeedUp", "RandomToggle", "Settings", "Subtitle", "Teletext", "VideoModeNext", "Wink",
    "ZoomToggle",
};

TEST(Key, IdentifiersSharedWithTheW3CKeyValuesAreSpeltAlike) {
  std::set<std::string> table;
  for (const auto &row : tableRows())
    table.insert(row.second);
  std::set<std::string> shared;
  for (const char *w3c : kW3CKeyValues) {
    for (const std::string &ours : table) {
      if (strcasecmp(ours.c_str(), w3c) != 0)
        continue;
      EXPECT_EQ(ours, w3c) << "spelt differently from the W3C key value";
      shared.insert(w3c);
    }
  }
  const std::set<std::string> expected = {
      "Help", "Enter", "Shift", "Control", "Alt", "Pause", "CapsLock", "PageUp", "PageDown", "End",
      "Home", "PrintScreen", "Insert", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
      "F11", "F12", "NumLock", "Meta", "MediaPlay", "MediaPause", "MediaStop", "MediaRewind",
      "MediaFastForward", "MediaRecord", "MediaPlayPause", "BrowserBack", "BrowserForward",
      "BrowserRefresh", "BrowserStop", "ChannelUp", "ChannelDown", "TV", "Info", "Power",
      "PowerOff", "Exit", "DVR", "Teletext", "BrightnessUp", "BrightnessDown"};
  EXPECT_EQ(shared, expected);
  // Each shared name builds a key that answers the same name back.
  for (const std::string &name : shared)
    EXPECT_EQ(identifier(named(name.c_str(), ZVKey::KEY_DOWN)), name);
}

}  // namespace
