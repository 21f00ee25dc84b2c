#pragma once
// The rules for recording titles: cleaning a raw title line into plain text,
// the length test a stored title must pass, and the folder-safe form used as
// the suffix of a recording folder's name. Pure functions; none fails.
// Lengths count user-perceived characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace ruvel::TitleText {

// The most characters a stored title may have.
inline constexpr std::size_t maxCharacters = 120;
// The most characters of a folder-safe title.
inline constexpr std::size_t maxFolderCharacters = 80;
// A name in a Linux folder holds at most 255 bytes: the recording's identity
// (15 bytes, up to 20 more for a collision number), one space and this suffix.
inline constexpr std::size_t maxFolderBytes = 255 - 15 - 20 - 1;

// Strips Markdown emphasis, heading and list marks, surrounding quotes and a
// final full stop; collapses white space. The result may be empty and is
// never shortened.
std::string clean(std::string_view title);

// 1 to 120 characters. Does not clean.
bool isValid(std::string_view title);

// No "/", ":" or control characters, no leading or trailing dots or spaces,
// no runs of white space, at most 80 characters (cut at a word break when one
// is near) and at most `maxFolderBytes` bytes; possibly empty.
std::string folderSafe(std::string_view title);

}  // namespace ruvel::TitleText
