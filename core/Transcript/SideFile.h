#pragma once
// Reading the side files beside a raw transcript (the cleaned transcript and
// the corrections): whole, bounded, regular files only. A side file that
// cannot be read is simply absent, so this never fails.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ruvel {

// Far above any side file the program writes (one text per base turn of a
// transcript of many hours), far below what would strain memory.
inline constexpr std::size_t maxSideFileBytes = 64 * 1024 * 1024;

std::optional<std::string> readSideFile(const std::filesystem::path& folder, std::string_view name);

}  // namespace ruvel
