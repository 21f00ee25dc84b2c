#pragma once
// The names in a folder, for callers to whom an unreadable folder and an
// empty one mean the same. Never throws.

#include <filesystem>
#include <string>
#include <vector>

namespace ruvel {

// Every entry but "." and "..", hidden ones included, in no particular order;
// empty when the folder cannot be listed.
std::vector<std::string> listNames(const std::filesystem::path& folder);

}  // namespace ruvel
