// A key event, and the DOM-style identifiers of non-character keys.
//
// The key code is the operating system's virtual-key code for ordinary keys
// (13 Enter, 33 PageUp, 112 F1, ...) and a code from 0xE0000 upward for the
// keys of remote controls and handheld devices (colour, media, TV and
// dictaphone keys).  A key identifier is the name of a non-character key
// ("Enter", "PageUp", "MediaPlay", "U+0008"); character events (state 2,
// with a character) have none.
//
// From a key name, a single character gives its own code only where that
// code does not already stand for another key: '#' (0x23) is not "End" and
// '{' (0x7B) is not "F12".  Such a character gets the code of the table row
// that spells it ("#", the hash key of a phone keypad), else no code (0);
// letters, digits and the control characters whose identifier is their own
// "U+" form keep their codes.
//
// Nothing here allocates.  Names are compared byte for byte (case-sensitive).
#ifndef ZV_PLATFORM_ZVKEY_H
#define ZV_PLATFORM_ZVKEY_H

#include "core/ZVMemory.h"
#include "core/ZVSubStringUTF8.h"

#include <cstdint>

namespace zorva {

// Modifier bits of a key event (the platform layer fills them).
enum ModifierKey : uint32_t {
  MODIFIER_NONE = 0,
  MODIFIER_SHIFT = 1,
  MODIFIER_CONTROL = 2,
  MODIFIER_ALT = 4,
  MODIFIER_KEYPAD = 16,
};

class ZVKey {
public:
  ZV_MEMORY_OPERATORS

  enum KeyState : uint32_t {
    KEY_UP = 0,
    KEY_DOWN = 1,
    KEY_CHARACTER = 2,  // the character the key typed
  };

  // The event as the platform layer translated it, character included: a
  // key of the numeric keypad carries its character going down and up too.
  ZVKey(uint32_t character, uint32_t keyCode, ModifierKey modifiers, KeyState state)
      : m_character(character),
        m_keyCode(keyCode),
        m_modifiers(modifiers),
        m_state(state) {}
  // The event for a key name: one character, a table identifier or
  // "U+XXXX" (four hexadecimal digits, either case).  Any other name gives
  // key code and character 0.  The character is kept in state 2 only.
  ZVKey(const ZVSubStringUTF8 &name, ModifierKey modifiers, KeyState state);

  uint32_t getCharacter() const { return m_character; }
  uint32_t getKeyCode() const { return m_keyCode; }
  ModifierKey getModifiers() const { return m_modifiers; }
  KeyState getKeyState() const { return m_state; }

  // The identifier of a non-character key, or null: a character event has
  // none; key code 13 with exactly the alt modifier is "Accept"; 14 is
  // "Enter"; otherwise the table's row for the key code, if any.
  const char *getKeyIdentifier() const;

  // The table's identifier of a key code, or null.
  static const char *identifierForCode(uint32_t keyCode);
  // The code of the last table row spelt `name`; false when none is.
  static bool codeForIdentifier(const ZVSubString &name, uint32_t &keyCode);

private:
  uint32_t m_character;
  uint32_t m_keyCode;
  ModifierKey m_modifiers;
  KeyState m_state;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_ZVKEY_H
