#pragma once
// SHA-256 as 64 lower-case hexadecimal digits: of a file's bytes, read in
// blocks of 64 KiB so files of any size can be hashed, failing with
// ArchiveError ("open failed: ..." or "read failed: ..."); of bytes in
// memory, or of bytes fed piece by piece (here or on a thread of its own),
// which fail only when memory runs out.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// A Sha256 that hashes on a thread of its own, so that the bytes of a
// download are hashed beside their transfer instead of in its way: update()
// only copies the piece into a bounded set of reused blocks, waiting while
// all of them are full.
class ThreadedSha256 {
public:
    static constexpr std::size_t blockBytes = std::size_t{1} << 20;
    // Blocks that may wait to be hashed.
    static constexpr std::size_t maxBlocks = 8;

    ThreadedSha256();
    // Stops the thread; what it had not hashed is dropped.
    ~ThreadedSha256();
    ThreadedSha256(const ThreadedSha256&) = delete;
    ThreadedSha256& operator=(const ThreadedSha256&) = delete;

    void update(std::string_view bytes);
    // Waits until every piece is hashed; ends the hashing.
    std::string finish();

private:
    void run();

    Sha256 sha_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> full_;  // the last one may still grow
    std::vector<std::string> free_;
    std::size_t blocks_ = 0;  // made so far, never more than maxBlocks
    bool ended_ = false;
    std::thread thread_;
};

std::string sha256File(const std::filesystem::path& file);
std::string sha256Hex(std::string_view bytes);

}  // namespace ruvel
