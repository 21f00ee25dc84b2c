#pragma once
// Prints a JSONValue in the pretty layout (two spaces per level, ": " after
// keys, no trailing spaces) or the compact one (no white space outside
// strings). Strings are escaped minimally: "/" is never escaped and non-ASCII
// text is written raw. Never fails.

#include <string>
#include <string_view>

#include "JSON/JSONValue.h"

namespace ruvel::json::JSONWriter {

// Appends `value` printed at nesting level `indent` (0 for a document).
void write(const JSONValue& value, bool pretty, int indent, std::string& into);

// Appends `text` quoted and escaped.
void writeString(std::string_view text, std::string& into);

}  // namespace ruvel::json::JSONWriter
