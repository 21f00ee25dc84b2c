#pragma once
// Small path facts shared by the folder choice and the folder operations.

#include <filesystem>

namespace ruvel {

// Something exists at the path (links followed).
bool pathExists(const std::filesystem::path& path);
// Both paths name one existing file: same device and inode.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);
// The path without a trailing separator, so its last component is the leaf.
std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& path);

}  // namespace ruvel
