/*
 * Judges a movie by its name and its first eight bytes. isMovieFile() opens the file, compares its
 * size and gathers the head; isMovie() then decides from name and head alone, without touching the
 * disk. A FileSystemError on the way becomes false.
 */
#include "Archive/MovieFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "Base/FileSystemError.h"
#include "Files/FileAccess.h"
#include "Files/FileDescriptor.h"

namespace ruvel::MovieFile {

namespace {

// The boxes a QuickTime or ISO media file begins with: the recorder's writer
// starts with `ftyp`; older QuickTime writers with the others.
constexpr std::array<std::string_view, 6> firstBoxes{"ftyp", "moov", "wide", "mdat", "free", "skip"};

}  // namespace

bool isMovie(std::string_view name, std::string_view head) {
    // The length check on the head comes before the lookup, because substr(4, 4) needs bytes 4 to
    // 7.
    if (name.size() <= extension.size() || !name.ends_with(extension) || head.size() < headBytes) return false;
    return std::find(firstBoxes.begin(), firstBoxes.end(), head.substr(4, 4)) != firstBoxes.end();
}

bool isMovieFile(const std::filesystem::path& file, std::uint64_t bytes) {
    std::array<char, headBytes> head{};
    std::size_t read = 0;
    try {
        struct stat info {};
        const FileDescriptor fd = openRegularFile(file, info, Links::refuse);
        if (std::uint64_t(info.st_size) != bytes) return false;
        // A read may bring fewer bytes than asked for, so reading goes on until the head is full
        // or the file ends.
        while (read < head.size()) {
            const std::size_t count = readSome(fd.get(), head.data() + read, head.size() - read);
            if (count == 0) break;
            read += count;
        }
    } catch (const FileSystemError&) {
        return false;
    }
    return isMovie(file.filename().native(), std::string_view(head.data(), read));
}

}  // namespace ruvel::MovieFile
