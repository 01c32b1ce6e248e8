// The data of a plug-in's POST request: an optional block of header lines,
// a blank line, then the body.
//
// Data that begins with a line end has no headers; otherwise header lines
// run to the first empty line, which must exist.  A line ends at '\n', a
// '\r' before it dropped, so "\r\n" and "\n" may mix.  A header line is a
// name (one or more token characters), ':', blanks (skipped), then the
// value to the line end (trailing blanks dropped), holding no control byte
// but tab.  Anything else refuses the whole request.
//
// All views point into the data; nothing is copied.
#ifndef ZV_PLATFORM_PLUGINS_INTERNAL_ZVPLUGINPOST_H
#define ZV_PLATFORM_PLUGINS_INTERNAL_ZVPLUGINPOST_H

#include "core/ZVSubString.h"

namespace zorva {

struct ZVPluginPostHeader {
  ZVSubString name;
  ZVSubString value;
};

// The header block (the lines before the blank line, with their line ends)
// and the body; false when the data has no blank line and does not begin
// with a line end.
bool zv_splitPluginPost(const ZVSubString &data, ZVSubString &headers, ZVSubString &body);

// Walks a header block from zv_splitPluginPost: each call answers the next
// line's name and value and consumes it from `headers`.  False at the end
// (headers empty, `ok` true) or at a refused line (`ok` false).
bool zv_nextPluginPostHeader(ZVSubString &headers, ZVPluginPostHeader &header, bool &ok);

}  // namespace zorva

#endif  // ZV_PLATFORM_PLUGINS_INTERNAL_ZVPLUGINPOST_H
