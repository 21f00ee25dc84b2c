/*
 * Computes SHA-256 through OpenSSL, piece by piece, on a second thread, or over a whole text or
 * file. In ThreadedSha256 the blocks circulate: update() fills the last one in `full_`, run()
 * hashes the first and returns it through `free_`. `mutex_` guards both queues, `blocks_` and
 * `ended_`, while `sha_` belongs to the thread until it is joined. All calls of update() must come
 * before the single finish().
 */
#include "Archive/Sha256File.h"

#include <fcntl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <new>

#include "Archive/ArchiveError.h"
#include "Base/Hex.h"
#include "Files/FileDescriptor.h"

namespace ruvel {

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

}  // namespace

struct Sha256::Context {
    DigestContext digest{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    // Fails only when OpenSSL cannot allocate its context.
    if (!context_->digest || EVP_DigestInit_ex(context_->digest.get(), EVP_sha256(), nullptr) != 1) {
        throw std::bad_alloc();
    }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(context_->digest.get(), bytes.data(), bytes.size()); }

std::string Sha256::finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(context_->digest.get(), digest, &length);
    return lowercaseHex(digest, length);
}

// `thread_` is declared last, so the mutex, the queues and the flags exist before run() starts
// using them.
ThreadedSha256::ThreadedSha256() : thread_([this] { run(); }) {}

ThreadedSha256::~ThreadedSha256() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        // Emptying the queue makes run() return at its next check; a block it has already taken is
        // still hashed. After finish() the thread is no longer joinable.
        full_.clear();
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ThreadedSha256::update(std::string_view bytes) {
    while (!bytes.empty()) {
        std::unique_lock lock(mutex_);
        // A piece of 2.5 MiB fed first fills two blocks of 1 MiB and half of a third, which stays
        // open for the next piece.
        if (full_.empty() || full_.back().size() == blockBytes) {
            // This wait ends: with all eight blocks in use, the thread is hashing one or finds
            // more than one in `full_`, and each comes back through `free_`.
            changed_.wait(lock, [&] { return !free_.empty() || blocks_ < maxBlocks; });
            if (free_.empty()) {
                free_.emplace_back().reserve(blockBytes);
                ++blocks_;
            }
            full_.push_back(std::move(free_.back()));
            free_.pop_back();
            // The block before is complete now: the thread may take it.
            if (full_.size() > 1) changed_.notify_all();
        }
        std::string& block = full_.back();
        const std::size_t taken = std::min(bytes.size(), blockBytes - block.size());
        block.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
    }
}

void ThreadedSha256::run() {
    for (;;) {
        std::unique_lock lock(mutex_);
        // A block is the thread's once a later one has begun, or at the end.
        changed_.wait(lock, [&] { return full_.size() > 1 || ended_; });
        // Empty here means ended. Otherwise the remaining blocks are still taken one by one,
        // including a last one only partly filled.
        if (full_.empty()) return;
        std::string block = std::move(full_.front());
        full_.pop_front();
        // Hashing runs without the lock, so update() can go on copying. Only this thread takes
        // from the front, which keeps the bytes in order.
        lock.unlock();
        sha_.update(block);
        block.clear();
        lock.lock();
        free_.push_back(std::move(block));
        lock.unlock();
        changed_.notify_all();
    }
}

std::string ThreadedSha256::finish() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
    // Joining first is what makes `sha_` complete and free to use from this thread.
    thread_.join();
    return sha_.finish();
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // Fails only when OpenSSL cannot allocate its context.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
    return lowercaseHex(digest, length);
}

std::string sha256File(const std::filesystem::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw ArchiveError::fileSystem(FileSystemError("open", errno));
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    Sha256 sha;
    std::array<char, 65536> block;
    try {
        while (std::size_t count = readSome(fd.get(), block.data(), block.size())) sha.update({block.data(), count});
    } catch (const FileSystemError& error) {
        // Read errors are turned into ArchiveError, so callers see the same type as for a failed
        // open.
        throw ArchiveError::fileSystem(error);
    }
    return sha.finish();
}

}  // namespace ruvel
