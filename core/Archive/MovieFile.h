#pragma once
// What counts as a recording's movie, offered on its page and handed to the
// desktop's opener: a file the recorder could have written. A folder written
// by other software may name any of its files as the video (a script, a
// desktop entry), and what the desktop does with such a file is up to the
// desktop; whatever fails the rule is treated as no video. Nothing here throws.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace ruvel::MovieFile {

// The extension of the recorder's QuickTime movie.
inline constexpr std::string_view extension = ".mov";
// How much of a file's start the rule looks at.
inline constexpr std::size_t headBytes = 8;

// The rule: a name of some stem and the movie extension, and a start whose
// bytes 4 to 7 are the type of a box that opens a QuickTime or ISO media file.
bool isMovie(std::string_view name, std::string_view head);

// The rule for the file at `file`, read as outside data: opened without
// following a link and without waiting, a regular file of `bytes` bytes, of
// which no more than `headBytes` are read. False for anything else or any
// failure.
bool isMovieFile(const std::filesystem::path& file, std::uint64_t bytes);

}  // namespace ruvel::MovieFile
