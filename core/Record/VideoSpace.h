#pragma once
// The free-space rule for video: a screen or window recording begins only
// with at least 5,000,000,000 bytes free on the archive's volume. Reading the
// free space never fails: an unreadable value is unknown.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace ruvel::VideoSpace {

inline constexpr std::uint64_t startBytes = 5'000'000'000;

// The bytes available to this user on the volume of `folder`, or of its
// nearest existing ancestor while the folder does not exist yet; none when
// they cannot be read.
std::optional<std::uint64_t> freeBytes(const std::filesystem::path& folder);

// A known count below the floor refuses a video; an unknown one never does.
constexpr bool refusesVideo(std::optional<std::uint64_t> freeBytes) { return freeBytes && *freeBytes < startBytes; }

}  // namespace ruvel::VideoSpace
