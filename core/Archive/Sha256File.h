#pragma once
// SHA-256 as 64 lower-case hexadecimal digits: of a file's bytes, read in
// blocks of 64 KiB so files of any size can be hashed, failing with
// ArchiveError ("open failed: ..." or "read failed: ..."); of bytes in
// memory, or of bytes fed piece by piece, which fail only when memory runs out.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace ruvel {

// SHA-256 fed piece by piece, for bytes seen once on their way elsewhere.
// Fails only when memory runs out (std::bad_alloc).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest of everything fed so far, as `sha256Hex` gives it; ends the hashing.
    std::string finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

std::string sha256File(const std::filesystem::path& file);
std::string sha256Hex(std::string_view bytes);

}  // namespace ruvel
