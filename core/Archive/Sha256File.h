#pragma once
// SHA-256 as 64 lower-case hexadecimal digits: of a file's bytes, read in
// blocks of 64 KiB so files of any size can be hashed, failing with
// ArchiveError ("open failed: ..." or "read failed: ..."); or of bytes in
// memory, which fails only when memory runs out.

#include <filesystem>
#include <string>
#include <string_view>

namespace ruvel {

std::string sha256File(const std::filesystem::path& file);
std::string sha256Hex(std::string_view bytes);

}  // namespace ruvel
