#pragma once
// File access shared by the readers and writers of the application folder's
// files: reading a whole file, and keeping the folder private before a token,
// key or state file is written into it. Failures are FileSystemErrors naming
// the system call and carrying its error number.

#include <filesystem>
#include <string>

namespace ruvel {

// The whole content ("open", "read"); ENOENT when the file or its folder is missing.
std::string readWholeFile(const std::filesystem::path& file);

// Creates the folder (with any missing folders above it) and sets it to mode
// 0700, also when it already existed ("mkdir", "chmod").
void ensurePrivateFolder(const std::filesystem::path& folder);

}  // namespace ruvel
