// Colour names: the system colours (the platform's table or the built-in
// one) and the short table of named colours.
//
// Both tables are sorted by the bytes of their names, as ZVSubString::compare
// orders them (upper case before lower case), because the lookup bisects.
// System colours are answered exactly as stored; named colours are stored
// with alpha 0 and answered opaque.
#include "core/ZVColour.h"

#include "core/ZVBSearch.h"
#include "core/ZVSubString.h"
#include "platform/ZVPlatform.h"

namespace zorva {

namespace {

const ZVNamedColour kSystemColours[] = {
    {"ActiveBorder", 0xFF000000},      {"ActiveCaption", 0xFF002B66},
    {"AppWorkspace", 0xFF2D72A1},      {"Background", 0xFF2D72A1},
    {"ButtonFace", 0xFFD5D0C9},        {"ButtonHighlight", 0xFFFFFFFF},
    {"ButtonShadow", 0xFF404040},      {"ButtonText", 0xFF000000},
    {"CaptionText", 0xFFFFFFFF},       {"GrayText", 0xFF7F7F7F},
    {"Highlight", 0xFFFFFFFF},         {"HighlightText", 0xFFFFFFFF},
    {"InactiveBorder", 0xFF000000},    {"InactiveCaption", 0xFFFFFFFF},
    {"InactiveCaptionText", 0xFF000000}, {"InfoBackground", 0xFFFFFFFF},
    {"InfoText", 0xFF000000},          {"Menu", 0xFFD5D0C9},
    {"MenuText", 0xFF000000},          {"Scrollbar", 0xFF2D72A1},
    {"ThreeDDarkShadow", 0xFF404040},  {"ThreeDFace", 0xFFD5D0C9},
    {"ThreeDHighlight", 0xFFFFFFFF},   {"ThreeDLightShadow", 0xFFFFFFFF},
    {"ThreeDShadow", 0xFF2D72A1},      {"Window", 0xFFFFFFFF},
    {"WindowFrame", 0xFF000000},       {"WindowText", 0xFF000000},
};

const ZVNamedColour kNamedColours[] = {
    {"aqua", 0x00FFFF},   {"black", 0x000000},          {"blue", 0x0000FF},
    {"blueviolet", 0x8A2BE2}, {"cyan", 0x00FFFF},       {"fuchsia", 0xFF00FF},
    {"gray", 0x808080},   {"green", 0x008000},          {"grey", 0x808080},
    {"lime", 0x00FF00},   {"maroon", 0x800000},         {"mediumseagreen", 0x3CB371},
    {"navy", 0x000080},   {"olive", 0x808000},          {"purple", 0x800080},
    {"red", 0xFF0000},    {"silver", 0xC0C0C0},         {"teal", 0x008080},
    {"tvWhite", 0xDDDDDD}, {"white", 0xFFFFFF},         {"yellow", 0xFFFF00},
};

const unsigned int kSystemCount = sizeof kSystemColours / sizeof kSystemColours[0];
const unsigned int kNamedCount = sizeof kNamedColours / sizeof kNamedColours[0];
static_assert(kSystemCount == 28 && kNamedCount == 21, "table sizes");

int zv_compareColourName(const void *key, const void *element) {
  return static_cast<const ZVSubString *>(key)->compare(
      static_cast<const ZVNamedColour *>(element)->name);
}

}  // namespace

const ZVNamedColour *ZVColour::findNamedEntry(const ZVSubString &name, const ZVNamedColour *table,
                                              unsigned int count) {
  if (!table)
    return nullptr;
  return static_cast<const ZVNamedColour *>(
      zv_bsearch(&name, table, count, sizeof(ZVNamedColour), zv_compareColourName));
}

ZVColour::ZVColour(const ZVSubString &name) : value(0xFF000000) {
  const ZVNamedColour *system = kSystemColours;
  uint32_t systemCount = kSystemCount;
  ZVPlatform *platform = ZVPlatform::instance();
  const ZVNamedColour *table = nullptr;
  uint32_t count = 0;
  if (platform && platform->getSystemColours(table, count)) {
    // The platform's table replaces the built-in one, even when empty.
    system = table;
    systemCount = table ? count : 0;
  }
  if (const ZVNamedColour *row = findNamedEntry(name, system, systemCount)) {
    value = row->colour;
    return;
  }
  if (const ZVNamedColour *row = findNamedEntry(name, kNamedColours, kNamedCount))
    value = row->colour | 0xFF000000;
}

const ZVNamedColour *ZVColour::builtInSystemColours(unsigned int &count) {
  count = kSystemCount;
  return kSystemColours;
}

const ZVNamedColour *ZVColour::namedColours(unsigned int &count) {
  count = kNamedCount;
  return kNamedColours;
}

}  // namespace zorva
