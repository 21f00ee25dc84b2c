#pragma once
// The file names a manifest may hold: a single plain name inside the
// recording folder. Anything else is refused as the JSON reader's
// data-corrupted DecodingError at the value's path.

#include "Archive/CanonicalText.h"
#include "JSON/In.h"

namespace ruvel {

// The program's own names (".transcript.json" and the like) repeat in every
// recording: they refer to the one copy the program holds.
CanonicalText readFileName(const json::In& in);

}  // namespace ruvel
