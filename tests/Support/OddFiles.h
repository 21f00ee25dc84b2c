#pragma once
// Things that can stand where the program expects a file of its own (a FIFO,
// links out of the folder, a folder, a socket), and a folder of files
// outside that the links point to, for tests that nothing is followed, read
// or waited on. A test of a wait that would hang ends through endedWithin.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ruvel::test {

enum class OddFile { fifo, linkToFifo, linkToOutsideFile, linkToDevZero, folder, socket };
inline const std::vector<OddFile> oddFiles = {OddFile::fifo,          OddFile::linkToFifo, OddFile::linkToOutsideFile,
                                              OddFile::linkToDevZero, OddFile::folder,     OddFile::socket};
std::string describe(OddFile kind);

// A folder outside the archive holding a FIFO ("fifo"), a 3-second Ogg Opus
// recording ("audio.ogg") and the bytes of a movie ("video.mov").
class OutsideFiles {
public:
    explicit OutsideFiles(std::filesystem::path folder);

    // Makes `kind` at `place`; a link to an outside file points to `file` here.
    void put(OddFile kind, const std::filesystem::path& place, const std::string& file) const;
    // Each entry of the folder by name: its type, and the digest of a file.
    std::map<std::string, std::string> state() const;

private:
    std::filesystem::path folder_;
};

// Opens every FIFO below `root` for writing a moment, which lets a reader
// blocked in opening one go on.
void releaseFifos(const std::filesystem::path& root);

// Waits for some work with `wait` (given how long it may wait; true once the
// work has ended) for at most `limit`. When that passes first, `unblock` is
// called between short waits until the work ends, so that a test fails
// instead of hanging. True when the work ended within `limit`.
bool endedWithin(std::chrono::milliseconds limit, const std::function<bool(std::chrono::milliseconds)>& wait,
                 const std::function<void()>& unblock);

}  // namespace ruvel::test
