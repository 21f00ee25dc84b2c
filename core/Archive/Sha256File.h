#pragma once
// SHA-256 of a file's bytes as 64 lower-case hexadecimal digits, read in
// blocks of 64 KiB so files of any size can be hashed. Fails with ArchiveError
// ("open failed: ..." or "read failed: ...").

#include <filesystem>
#include <string>

namespace ruvel {

std::string sha256File(const std::filesystem::path& file);

}  // namespace ruvel
