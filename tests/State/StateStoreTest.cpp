/*
 * Runs StateStore against real files in a temporary folder and checks what load, save and update
 * leave on disk and return. Loading answers with the default state when the file is missing,
 * broken or unreadable. Saving and updating first deal with what is already there: a file that was
 * read but cannot be decoded is copied aside, and one that cannot be read at all makes the write
 * throw. The fixture fixes the clock, so the time in a copy's name is known. Most tests go through
 * the fixture's store, some through further stores, including several at once over one file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Base/FileSystemError.h"
#include "State/StateStore.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/Unprivileged.h"

namespace ruvel {
namespace {

using test::modeOf;
using test::readFile;
using test::writeFile;

const Timestamp now(1714550400, 0);  // 2024-05-01T08:00:00Z

class StateFile : public testing::Test {
protected:
    test::TempDir temp;
    std::filesystem::path folder = temp / "app";
    std::filesystem::path file = folder / "state.json";
    StateStore store{file, WallClock::fixed(now)};
};

TEST_F(StateFile, MissingFileIsTheDefaultAndTheFirstWriteCreatesIt) {
    EXPECT_EQ(store.load(), AppState());
    // Loading has no side effect: even the folder is still missing after it.
    EXPECT_FALSE(std::filesystem::exists(folder));

    AppState written = store.update([](AppState& s) { s.authNotificationSent = true; });
    EXPECT_TRUE(written.authNotificationSent);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(store.load(), written);
    const std::string text = readFile(file);
    EXPECT_EQ(text.back(), '}');
    EXPECT_NE(text.find("\"auth_notification_sent\": true"), std::string::npos);
}

TEST_F(StateFile, WritesTightenTheApplicationFolder) {
    std::filesystem::create_directories(folder);
    // Set explicitly, because the mode from create_directories depends on the umask. The save must
    // bring 0755 down to 0700.
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    store.save(AppState());
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(StateFile, UnknownMembersAreDroppedByTheNextWrite) {
    writeFile(file, R"({"auth_notification_sent": true, "future": {"x": 1}})");
    EXPECT_TRUE(store.load().authNotificationSent);
    // An update whose body changes nothing still rewrites the file, which is what drops the
    // unknown member.
    store.update([](AppState&) {});
    EXPECT_EQ(readFile(file).find("future"), std::string::npos);
    EXPECT_TRUE(store.load().authNotificationSent);
}

TEST_F(StateFile, FailingBodyWritesNothing) {
    writeFile(file, "{\"auth_notification_sent\": true}");
    EXPECT_THROW(store.update([](AppState& s) {
        s.authNotificationSent = false;
        throw std::runtime_error("body failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(readFile(file), "{\"auth_notification_sent\": true}");
}

TEST_F(StateFile, BrokenFilesReadAsTheDefaultAndAreLoggedOnce) {
    int n = 0;
    // In turn: an empty file, JSON cut off midway, valid JSON whose top level is an array, and an
    // object with a member of the wrong type.
    for (const std::string& content : {std::string(), std::string("{\"deleted\": "), std::string("[1]"),
                                       std::string(R"({"transcription": {"paused": "maybe"}})")}) {
        const auto broken = folder / ("state-" + std::to_string(++n) + ".json");
        writeFile(broken, content);
        StateStore reader(broken);
        test::LogCapture log;
        EXPECT_EQ(reader.load(), AppState()) << content;
        // The second load by the same reader must add no log line, so the count below stays 1.
        reader.load();
        EXPECT_EQ(log.lines("state").size(), 1u) << content;
        EXPECT_EQ(readFile(broken), content);
    }
}

TEST_F(StateFile, UndecodableFileIsKeptBeforeItIsReplaced) {
    // The date under "deleted" has no zone offset. Decoding is all or nothing: the well-formed
    // flag beside it is lost too, so the update starts from the default and
    // written.authNotificationSent is false.
    const std::string broken = R"({"deleted": {"rec1": "2024-04-01T10:00:00"}, "auth_notification_sent": true})";
    writeFile(file, broken);
    test::LogCapture log;
    AppState written = store.update([](AppState& s) { s.transcription.enqueueRetranscribe({"r"}); });
    EXPECT_EQ(written.transcription.retranscribe, std::vector<std::string>{"r"});
    EXPECT_FALSE(written.authNotificationSent);

    const std::string copyName = ".state.json.unreadable-2024-05-01T08:00:00Z";
    EXPECT_EQ(test::namesIn(folder), (std::vector<std::string>{copyName, "state.json"}));
    EXPECT_EQ(readFile(folder / copyName), broken);
    EXPECT_EQ(modeOf(folder / copyName), 0600u);
    EXPECT_EQ(store.load(), written);
    auto lines = log.lines("state");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(copyName), std::string::npos);

    // A decodable file needs no copy.
    store.save(AppState());
    EXPECT_EQ(test::namesIn(folder).size(), 2u);

    // A second bad file in the same second gets a copy of its own.
    writeFile(file, "second");
    // The clock stands still, so the plain copy name is taken and this copy gets the suffix "-2";
    // the next one gets "-3".
    store.save(AppState());
    writeFile(file, "third");
    store.save(AppState());
    EXPECT_EQ(test::namesIn(folder),
              (std::vector<std::string>{copyName, copyName + "-2", copyName + "-3", "state.json"}));
    EXPECT_EQ(readFile(folder / copyName), broken);
    EXPECT_EQ(readFile(folder / (copyName + "-2")), "second");
    EXPECT_EQ(readFile(folder / (copyName + "-3")), "third");
}

TEST_F(StateFile, FileThatCannotBeReadIsNeverOverwritten) {
    // A directory can be opened for reading, but reading from it fails with EISDIR, hence the
    // operation "read" below.
    std::filesystem::create_directories(file);  // a folder where the file belongs
    EXPECT_EQ(store.load(), AppState());
    try {
        store.update([](AppState& s) { s.authNotificationSent = true; });
        FAIL() << "written";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.operation(), "read");
        EXPECT_EQ(error.code(), EISDIR);
    }
    EXPECT_THROW(store.save(AppState()), FileSystemError);
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(StateFile, FileWithoutReadPermissionIsNeverOverwritten) {
    // Differs from the default, so a default from load() below shows that the read failed, and the
    // last check shows that the content survived.
    AppState kept;
    kept.deleted["rec1"] = now;
    store.save(kept);
    // The folder is open to everyone, so its own mode is not what stops the save; the missing read
    // permission on the file is.
    std::filesystem::permissions(folder, std::filesystem::perms(0777));
    std::filesystem::permissions(file, std::filesystem::perms(0200));
    // Root bypasses permission bits, so these steps must run without privileges to see EACCES.
    EXPECT_TRUE(test::runUnprivileged([&] {
        if (store.load() != AppState()) return false;
        try {
            store.save(AppState());
            return false;
        } catch (const FileSystemError& error) {
            return error.operation() == "open" && error.code() == EACCES;
        }
    }));
    // Read permission has to come back before the final load can compare the content.
    std::filesystem::permissions(file, std::filesystem::perms(0600));
    EXPECT_EQ(store.load(), kept);
}

TEST_F(StateFile, WriteFailuresPassOnUnchanged) {
    writeFile(folder, "a file where the folder belongs");
    try {
        store.save(AppState());
        FAIL() << "written";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.code(), ENOTDIR);
    }
}

// Separate stores over one file, as each job and request makes its own.
TEST_F(StateFile, ConcurrentUpdatesKeepEveryChange) {
    constexpr int threads = 4;
    constexpr int perThread = 25;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            // Each thread has its own store, so a lock held inside one store object would not be
            // enough to order the updates.
            const StateStore own(file, WallClock::fixed(now));
            for (int i = 0; i < perThread; ++i) {
                own.update([&](AppState& s) { s.deleted["rec-" + std::to_string(t) + "-" + std::to_string(i)] = now; });
            }
        });
    }
    for (auto& writer : writers) writer.join();
    // The 4 * 25 = 100 keys are all distinct, so one update overwriting another would leave fewer
    // than 100.
    EXPECT_EQ(store.load().deleted.size(), std::size_t{threads * perThread});
}

}  // namespace
}  // namespace ruvel
