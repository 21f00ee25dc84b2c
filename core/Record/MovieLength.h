#pragma once
// What a fragmented movie the recorder wrote holds, read back from the file,
// whether its writer finished it or a crash left it: the end of its longest
// track and the samples of its video track, over the fragments that reached
// the disk whole (a crash cuts the last one). The file is outside data: it is
// opened without following a link, only its box headers and its movie and
// fragment headers (each of a bounded size) are read, and every loop has a
// limit. Nothing here throws.

#include <filesystem>
#include <optional>

#include "Record/MovieWritten.h"

namespace ruvel {

// None when the file cannot be read or is no fragmented movie with a video track.
std::optional<MovieWritten> readMovieLength(const std::filesystem::path& file);

}  // namespace ruvel
