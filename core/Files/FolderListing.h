#pragma once
// The names in a folder, for callers to whom an unreadable folder and an
// empty one mean the same. Never throws.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvel {

// Every entry but "." and "..", hidden ones included, in no particular order;
// empty when the folder cannot be listed.
std::vector<std::string> listNames(const std::filesystem::path& folder);

// Removes the regular files directly in `folder` (never a folder, a link or
// anything else) whose names `matches`, looking at no more than `maxEntries`
// entries. Returns how many it removed; a folder that cannot be listed, or a
// file that cannot be removed, is skipped.
std::size_t removeFilesNamed(const std::filesystem::path& folder,
                             const std::function<bool(std::string_view name)>& matches,
                             std::size_t maxEntries = 100'000);

}  // namespace ruvel
