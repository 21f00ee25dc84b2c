#pragma once
// Whole-file replacement: a reader sees the old content or the new, never a
// half-written file, and the new content and its folder entry are on disk when
// write() returns. Every failure is a FileSystemError naming the system call;
// no temporary file survives a failure.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace ruvel {

class Atomic {
public:
    Atomic() = delete;

    // Creation mode when none is given; reduced by the file-creation mask.
    static constexpr mode_t defaultMode = 0644;
    // Files holding tokens, keys or the state; applied exactly, whatever the mask.
    static constexpr mode_t secretMode = 0600;

    // Replaces `target` with `bytes`, creating its missing folders first
    // ("mkdir"). With a mode the file gets exactly that mode; without one it
    // gets defaultMode as reduced by the mask (an old file's mode is not kept).
    // When only the final folder flush fails, the target already holds the
    // new content but the failure is still raised.
    static void write(std::string_view bytes, const std::filesystem::path& target,
                      std::optional<mode_t> mode = std::nullopt);
    // As write(), but never replaces anything: when something exists at
    // `target` it fails with FileSystemError "rename" EEXIST and leaves no
    // temporary file. On a file system without exclusive renames the new file
    // is published with a hard link, which fails the same way.
    static void create(std::string_view bytes, const std::filesystem::path& target,
                       std::optional<mode_t> mode = std::nullopt);

    // "." + name + ".tmp-" + 8 lower-case hex digits, beside the target; a
    // fresh random number from the system on every call.
    static std::filesystem::path temporaryPath(const std::filesystem::path& target);
    // The same name for a given number.
    static std::filesystem::path temporaryPath(const std::filesystem::path& target, std::uint32_t random);
    // Whether a file name has the form of temporaryPath's names: "." and at
    // least one character, then ".tmp-" and 8 lower-case hex digits. A writer
    // killed before its rename leaves such a file; nothing else makes one.
    static bool isTemporaryName(std::string_view name);

    // Flushes a file or a folder to the disk ("open", "fsync").
    static void syncFile(const std::filesystem::path& location);
    static void syncDirectory(const std::filesystem::path& location) { syncFile(location); }
};

// Creates a folder with every missing folder above it (the default mode as
// reduced by the mask); an existing folder is no error. Failure:
// FileSystemError "mkdir" with the error number of the refused step (EEXIST
// when something other than a folder stands in the way).
void createFolders(const std::filesystem::path& folder);

}  // namespace ruvel
