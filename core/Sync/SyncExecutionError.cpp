/*
 * Turns whatever a sync step throws into a single error type that holds either a Plaud error or an
 * archive error, then answers from that variant what a caller must decide: whether the session
 * ended and whether the disk is full. An exception that fits no known type lands on the archive
 * side.
 */
#include <cerrno>

#include "HTTP/TransportError.h"
#include "Sync/SyncExecutor.h"

namespace ruvel {

namespace {

std::string describe(const std::variant<PlaudError, ArchiveError>& error) {
    if (const auto* archive = std::get_if<ArchiveError>(&error)) return "archive i/o: " + archive->description();
    return std::get<PlaudError>(error).description();
}

}  // namespace

// The base is built before error_, so describe reads the argument while it is still whole; the
// move comes after.
SyncExecutionError::SyncExecutionError(std::variant<PlaudError, ArchiveError> error)
    : ErrorOf(describe(error)), error_(std::move(error)) {}

// An error that is already wrapped comes back as a copy, so wrapping twice changes nothing.
SyncExecutionError SyncExecutionError::wrap(const std::exception& error) {
    if (const auto* own = dynamic_cast<const SyncExecutionError*>(&error)) return *own;
    if (const auto* plaud = dynamic_cast<const PlaudError*>(&error)) return api(*plaud);
    if (const auto* archiveError = dynamic_cast<const ArchiveError*>(&error)) return archive(*archiveError);
    if (const auto* transport = dynamic_cast<const TransportError*>(&error)) {
        return api(PlaudError::network(transport->message()));
    }
    return archive(ArchiveError::wrap(error, "i/o"));
}

std::optional<Outcome> SyncExecutionError::outcome() const {
    if (const auto* plaud = apiError()) return plaud->outcome();
    return std::nullopt;
}

std::shared_ptr<const Error> SyncExecutionError::underlying() const {
    return std::visit([](const auto& error) -> std::shared_ptr<const Error> { return error.clone(); }, error_);
}

bool SyncExecutionError::isDiskFull() const {
    const auto* archive = archiveError();
    // Without a file system error behind it there is no code to judge, so the answer is false.
    if (!archive || !archive->fileSystemError()) return false;
    const FileSystemError& failed = *archive->fileSystemError();
    // EFBIG of a read is a document past its bound, not a write that found no room.
    return failed.code() == ENOSPC || failed.code() == EDQUOT ||
           (failed.code() == EFBIG && failed.operation() != "read");
}

bool SyncExecutionError::isNotAuthenticated() const {
    const auto* plaud = apiError();
    return plaud && plaud->isNotAuthenticated();
}

}  // namespace ruvel
