/*
 * Tests SyncLock, which guards against two runs at once by locking a file. Acquiring makes the
 * folder if needed, sets it to 0700, opens the lock file and locks it without waiting; a lock held
 * elsewhere gives AppError::locked, and a failed step gives a ContextError around the
 * FileSystemError. The lock lasts until release, the end of the object or the end of the process
 * holding it. Failure paths compare the number of open descriptors before and after, since a
 * leaked one could keep the file locked.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "Base/Error.h"
#include "Base/FileSystemError.h"
#include "Files/SyncLock.h"
#include "Support/OtherLockHolder.h"
#include "Support/ScopedUmask.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"
#include "Support/Unprivileged.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using test::modeOf;
using test::TempDir;

// The iterator's own descriptor is counted as well, but equally in each call, so two counts can be
// compared though neither is exact.
std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

using test::ScopedUmask;

TEST(SyncLock, CreatesAPrivateFolderAndTheLockFile) {
    struct Case {
        mode_t mask;
        unsigned fileMode;
    };
    // The folder is 0700 under either mask, while the lock file follows the umask: 022 leaves 0644
    // and 077 leaves 0600.
    for (const Case& c : {Case{022, 0644}, Case{077, 0600}}) {
        TempDir dir;
        ScopedUmask mask(c.mask);
        auto at = dir / "share/ruvel/sync.lock";
        auto lock = SyncLock::acquire(at);
        EXPECT_EQ(modeOf(dir / "share/ruvel"), 0700u);
        EXPECT_EQ(modeOf(at), c.fileMode);
        EXPECT_EQ(fs::file_size(at), 0u);
    }
}

TEST(SyncLock, TightensAnExistingFolderOnEveryAcquisition) {
    TempDir dir;
    auto folder = dir / "ruvel";
    fs::create_directory(folder);
    for (int round = 0; round < 2; ++round) {
        ::chmod(folder.c_str(), 0755);
        // The returned lock is dropped at the end of the statement, which is what lets the second
        // round acquire it again.
        SyncLock::acquire(folder / "sync.lock");
        EXPECT_EQ(modeOf(folder), 0700u);
    }
}

TEST(SyncLock, HeldByAnotherProcessFailsAtOnceUntilThatProcessEnds) {
    TempDir dir;
    auto at = dir / "sync.lock";
    test::OtherLockHolder other(at);
    ASSERT_TRUE(other.held());
    // Counted after the other holder has started, so that whatever descriptors it needs are in
    // both counts.
    auto before = openDescriptors();
    auto error = test::thrown<AppError>([&] { SyncLock::acquire(at); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, AppError::locked());
    EXPECT_EQ(outcomeOf(*error), Outcome::locked);
    EXPECT_EQ(openDescriptors(), before);

    // Nobody unlocks the file here: the lock goes when the process holding it ends, so a crashed
    // run leaves no stale lock behind.
    other.end();
    auto lock = SyncLock::acquire(at);
}

// Record locks taken with fcntl belong to the process and would let the second acquisition
// through, so the lock has to be of a kind that tells two openings in one process apart.
TEST(SyncLock, ASecondAcquisitionInTheSameProcessFails) {
    TempDir dir;
    auto at = dir / "sync.lock";
    {
        auto first = SyncLock::acquire(at);
        EXPECT_EQ(test::thrown<AppError>([&] { SyncLock::acquire(at); }), AppError::locked());
        // After the release "first" is still in scope but holds nothing, so "second" can lock. At
        // the closing brace both are destroyed, and "third" shows that the file is free again.
        first.release();
        auto second = SyncLock::acquire(at);
        EXPECT_EQ(test::thrown<AppError>([&] { SyncLock::acquire(at); }), AppError::locked());
    }
    auto third = SyncLock::acquire(at);
}

TEST(SyncLock, WithLockHoldsTheLockOnlyWhileTheOperationRuns) {
    TempDir dir;
    auto at = dir / "sync.lock";
    int result = SyncLock::withLock(at, [&] {
        // Trying to acquire from inside the operation proves that the lock is held while it runs.
        EXPECT_EQ(test::thrown<AppError>([&] { SyncLock::acquire(at); }), AppError::locked());
        return 42;
    });
    EXPECT_EQ(result, 42);
    // Succeeds only if withLock has let go by the time it returned; the temporary then gives the
    // lock back at once.
    SyncLock::acquire(at);

    // A type local to this test cannot be thrown by the lock itself, so catching it shows that the
    // operation's own exception came through unchanged.
    struct Failure : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    auto before = openDescriptors();
    try {
        SyncLock::withLock(at, []() -> void { throw Failure("operation failed"); });
        ADD_FAILURE() << "the failure did not reach the caller";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "operation failed");
    }
    EXPECT_EQ(openDescriptors(), before);
    SyncLock::acquire(at);

    auto held = SyncLock::acquire(at);
    bool ran = false;
    // With the lock taken, withLock has to fail before it calls the operation; otherwise two runs
    // could do the work together.
    EXPECT_EQ(test::thrown<AppError>([&] { SyncLock::withLock(at, [&] { ran = true; }); }), AppError::locked());
    EXPECT_FALSE(ran);
}

TEST(SyncLock, FailuresNameTheStepAndTheSystemCall) {
    TempDir dir;
    test::writeFile(dir / "file", "");
    // A folder stands where the lock file belongs, so creating its parent succeeds and the open
    // for writing fails with EISDIR.
    fs::create_directories(dir / "ruvel/sync.lock");
    struct Case {
        fs::path at;
        std::string context;
        std::string operation;
        int code;
    };
    for (const Case& c : {Case{dir / "file/sync.lock", "cannot create the application folder", "mkdir", EEXIST},
                          Case{dir / "file/ruvel/sync.lock", "cannot create the application folder", "mkdir", ENOTDIR},
                          Case{dir / "ruvel/sync.lock", "cannot open the lock file", "open", EISDIR}}) {
        SCOPED_TRACE(c.at);
        auto before = openDescriptors();
        auto error = test::thrown<ContextError>([&] { SyncLock::acquire(c.at); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->context(), c.context);
        // The cause is held as a pointer to a general error, and the cast gives null if it is of
        // another type, so it is asserted before use.
        auto beneath = std::dynamic_pointer_cast<const FileSystemError>(error->underlying());
        ASSERT_TRUE(beneath);
        EXPECT_EQ(beneath->operation(), c.operation);
        EXPECT_EQ(beneath->code(), c.code);
        EXPECT_EQ(error->description(), c.context + ": " + c.operation + " failed: " + systemMessage(c.code));
        EXPECT_EQ(openDescriptors(), before);
    }
}

// The folder belongs to root with mode 0777, so the unprivileged user could create a file in it,
// but chmod is reserved to the owner and gives EPERM. Acquiring must stop there, and the last line
// checks that no lock file was made in a folder open to others.
TEST(SyncLock, AFolderOfAnotherUserCannotBeTightened) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a folder owned by another user";
    TempDir dir;
    auto folder = dir / "ruvel";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0777);
    EXPECT_TRUE(test::runUnprivileged([&] {
        auto error = test::thrown<ContextError>([&] { SyncLock::acquire(folder / "sync.lock"); });
        return error &&
               error->description() == "cannot create the application folder: chmod failed: " + systemMessage(EPERM);
    }));
    EXPECT_FALSE(fs::exists(folder / "sync.lock"));
}

}  // namespace
}  // namespace ruvel
