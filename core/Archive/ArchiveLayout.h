#pragma once
// The pure rules of the archive's folder names: a recording lives in
// YYYY/MM/<leaf> by its start time in the archive's time zone; a leaf is an
// identity (YYYY-MM-DD_HHMM, "-n" for the n-th recording of a minute),
// optionally followed by one space and a title suffix. Nothing here fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Time/TimeZone.h"
#include "Time/Timestamp.h"

namespace ruvel::ArchiveLayout {

// "YYYY/MM/<identity>"; a collision number n below 2 gives the bare identity.
// A local time past year 9999 is filed as 9999-12-31 23:59, so that every
// folder made here has the four-digit year the scan reads.
std::string folderRelativePath(Timestamp startAt, const TimeZone& zone, std::int64_t n = 1);

// The text before the first space; the whole leaf when it has none.
std::string_view identity(std::string_view leaf);
// The text after the first space; absent when there is none or nothing follows.
std::optional<std::string_view> suffix(std::string_view leaf);
// The identity alone when the suffix is absent or empty.
std::string leaf(std::string_view identity, std::optional<std::string_view> suffix);
// YYYY-MM-DD_HHMM optionally followed by "-" and digits; values are not range-checked.
bool isIdentity(std::string_view text);

// "." + id + ".new": the hidden name of a folder being created.
std::string stagingName(std::string_view id);

}  // namespace ruvel::ArchiveLayout
