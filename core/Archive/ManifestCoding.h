#pragma once
// The file names a manifest may hold: a single plain name inside the
// recording folder. Anything else is refused as the JSON reader's
// data-corrupted DecodingError at the value's path.

#include <string>

#include "JSON/In.h"

namespace ruvel {

std::string readFileName(const json::In& in);

}  // namespace ruvel
