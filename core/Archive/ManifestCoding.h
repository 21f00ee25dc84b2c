#pragma once
// Reading and writing helpers shared by the manifest and its entries: stored
// timestamps and the file names a manifest may hold. Failures are the JSON
// reader's data-corrupted DecodingError at the value's path.

#include <optional>
#include <string>
#include <string_view>

#include "JSON/In.h"
#include "Timestamp.h"

namespace ruvel {

// RFC 3339 text with a zone.
Timestamp readTimestamp(const json::In& in);
// Absent when the member is missing or null.
std::optional<Timestamp> readOptionalTimestamp(const json::In& object, std::string_view key);
std::optional<std::string> timestampText(const std::optional<Timestamp>& time);
// A single plain name inside the recording folder; anything else is refused.
std::string readFileName(const json::In& in);

}  // namespace ruvel
