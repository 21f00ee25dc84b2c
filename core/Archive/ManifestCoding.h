#pragma once
// How a manifest reads the texts that repeat across recordings: file names,
// models, providers, the device's serial number. File names are a single
// plain name inside the recording folder; anything else is refused as the
// JSON reader's data-corrupted DecodingError at the value's path.

#include <optional>
#include <string_view>

#include "Archive/CanonicalText.h"
#include "JSON/In.h"

namespace ruvel {

// The program's own names (".transcript.json" and the like) refer to the one
// copy the program holds; other names share a copy made lately.
CanonicalText readFileName(const json::In& in);

// A text present in most recordings with the same few values.
std::optional<CanonicalText> repeatedText(std::optional<std::string_view> text);

}  // namespace ruvel
