#pragma once
// The disk-space rules for video: a screen or window recording begins only
// with at least 5,000,000,000 bytes free on the archive's volume, and its
// video part ends below 1,000,000,000, read every 10 seconds. Reading the
// free space never fails: an unreadable value is unknown, and an unknown
// value neither refuses a start nor ends a video.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "Base/Duration.h"

namespace ruvel::VideoSpace {

inline constexpr std::uint64_t startBytes = 5'000'000'000;
inline constexpr std::uint64_t endBytes = 1'000'000'000;
inline constexpr Duration checkInterval = Duration::seconds(10);

// The bytes available to this user on the volume of `folder`, or of its
// nearest existing ancestor while the folder does not exist yet; none when
// they cannot be read.
std::optional<std::uint64_t> freeBytes(const std::filesystem::path& folder);

constexpr bool allowsStart(std::optional<std::uint64_t> freeBytes) { return !freeBytes || *freeBytes >= startBytes; }
constexpr bool endsVideo(std::optional<std::uint64_t> freeBytes) { return freeBytes && *freeBytes < endBytes; }

}  // namespace ruvel::VideoSpace
