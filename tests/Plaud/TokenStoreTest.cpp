/*
 * Runs TokenStore against real files in temporary folders: saving, loading, removing, and the
 * errors each of them reports. The tests look at the result from outside, through file bytes,
 * modes and inode numbers, and then load the set again. They hold the store to a few rules: a
 * missing file means logged out while other trouble is an error, a failed save keeps the old file,
 * and no message contains a token. Cases about permissions run through runUnprivileged, since root
 * is not stopped by file modes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Log.h"
#include "Plaud/TokenStore.h"
#include "Support/LogCapture.h"
#include "Support/ScopedUmask.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"
#include "Support/Unprivileged.h"

namespace ruvel {
namespace {

using test::modeOf;
using test::readFile;
using test::TempDir;
using test::thrown;
using test::writeFile;

// Both tokens are distinctive texts, so that expectNoToken can find them anywhere in a message or
// a log line.
const TokenSet tokens{"acc-5ecret-token", "ref-5ecret-token", "bearer", 1'700'000'000'999};

// No text a test can show holds either token.
void expectNoToken(const std::string& text) {
    // Only positions are compared, so a failure prints a number and not the token itself.
    for (const std::string& secret : {tokens.accessToken, tokens.refreshToken}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << "a token leaked into a text";
    }
}

// Gives an empty text when the load throws no TokenStoreError, so a comparison with an expected
// message fails then too.
std::string loadFailure(const TokenStore& store) {
    auto error = thrown<TokenStoreError>([&] { store.load(); });
    return error ? error->description() : "";
}

TEST(TokenStore, NoFileMeansLoggedOut) {
    TempDir dir;
    TokenStore store(dir / "app" / "tokens.json");
    EXPECT_EQ(store.load(), std::nullopt);
    // Removing what is not there must succeed quietly; an exception would fail the test.
    store.remove();
    writeFile(dir / "file", "x");
    // The system reports this as "not a directory" rather than "no such file", and both have to
    // count as logged out.
    EXPECT_EQ(TokenStore(dir / "file" / "tokens.json").load(), std::nullopt);  // a file where a folder should be
    EXPECT_EQ(TokenStore(dir / "app" / "tokens.json"), store);
    EXPECT_NE(TokenStore(dir / "other.json"), store);
}

TEST(TokenStore, SavedBytesModesAndRoundTrip) {
    TempDir dir;
    // A fixed umask makes the modes below independent of the environment. Under 0022 a file
    // created in the ordinary way would get 0644, so 0600 shows that the store sets the mode
    // itself.
    test::ScopedUmask mask(0022);
    const auto folder = dir / "app";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    TokenStore store(folder / "tokens.json");
    store.save(tokens);
    // Compares every byte: the order of the keys, the indent of two spaces and the missing newline
    // at the end.
    EXPECT_EQ(readFile(store.url()),
              "{\n"
              "  \"access_token\": \"acc-5ecret-token\",\n"
              "  \"refresh_token\": \"ref-5ecret-token\",\n"
              "  \"token_type\": \"bearer\",\n"
              "  \"obtained_at\": 1700000000999\n"
              "}");
    struct stat file {};
    struct stat parent {};
    ASSERT_EQ(::stat(store.url().c_str(), &file), 0);
    ASSERT_EQ(::stat(folder.c_str(), &parent), 0);
    EXPECT_TRUE(S_ISREG(file.st_mode));
    // The mask 07777 also covers the set-ID and sticky bits, which must be clear.
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(parent.st_mode & 07777, 0700u);
    EXPECT_EQ(store.load(), tokens);

    // Every save sets the folder back to 0700 and replaces the file as a whole.
    ::chmod(folder.c_str(), 0775);
    ::chmod(store.url().c_str(), 0644);
    // The old file still exists while its replacement is written, so a new inode number shows that
    // a second file was moved into place. Writing into the old file would keep the number, and a
    // crash halfway could leave a broken set.
    const ino_t before = file.st_ino;
    TokenSet next{"a2", "r2", "Bearer", -1};
    store.save(next);
    ASSERT_EQ(::stat(store.url().c_str(), &file), 0);
    EXPECT_NE(file.st_ino, before);
    EXPECT_EQ(modeOf(store.url()), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(store.load(), next);
    EXPECT_TRUE(readFile(store.url()).ends_with("\n  \"obtained_at\": -1\n}"));
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename(), "tokens.json") << "a temporary file was left";
    }
}

TEST(TokenStore, SaveCreatesMissingFolders) {
    TempDir dir;
    TokenStore store(dir / "a" / "b" / "tokens.json");
    store.save(tokens);
    // Neither folder existed before the save. The mode is checked for the one that holds the file.
    EXPECT_EQ(modeOf(dir / "a" / "b"), 0700u);
    EXPECT_EQ(store.load(), tokens);
}

TEST(TokenStore, CorruptFiles) {
    TempDir dir;
    TokenStore store(dir / "tokens.json");
    struct Case {
        std::string content;
        std::string text;
    };
    // The messages name the field and the expected type but do not quote the value, since that
    // value may be a token. 9223372036854775808 is one more than a signed 64-bit integer holds and
    // is refused, not wrapped around.
    const std::vector<Case> cases = {
        {"", "token file is corrupt: invalid JSON"},
        {"{\"access_token\": \"acc-5ecret-token\"", "token file is corrupt: invalid JSON"},
        {"[]", "token file is corrupt: invalid type, expected Object"},
        {R"({"access_token":"acc-5ecret-token","refresh_token":"ref-5ecret-token","token_type":"bearer"})",
         "token file is corrupt: missing field `obtained_at`"},
        {R"({"access_token":null,"refresh_token":"r","token_type":"bearer","obtained_at":1})",
         "token file is corrupt: invalid null, expected String at `access_token`"},
        {R"({"access_token":"a","refresh_token":"r","token_type":"bearer","obtained_at":"1"})",
         "token file is corrupt: invalid type, expected Int at `obtained_at`"},
        {R"({"access_token":"a","refresh_token":"r","token_type":"bearer","obtained_at":1.5})",
         "token file is corrupt: invalid value at `obtained_at`"},
        {R"({"access_token":"a","refresh_token":"r","token_type":"bearer","obtained_at":9223372036854775808})",
         "token file is corrupt: invalid value at `obtained_at`"},
    };
    for (const auto& c : cases) {
        writeFile(store.url(), c.content);
        auto error = thrown<TokenStoreError>([&] { store.load(); });
        ASSERT_TRUE(error.has_value()) << c.text;
        EXPECT_EQ(error->kind(), TokenStoreError::Kind::corrupt);
        EXPECT_EQ(error->description(), c.text);
        expectNoToken(error->description());
    }
    // The order of the keys is free, unknown keys are skipped, and the largest 64-bit value is
    // still accepted.
    writeFile(store.url(), R"({"obtained_at":9223372036854775807,"extra":{"x":1},"token_type":"t",)"
                           R"("refresh_token":"r","access_token":"a"})");
    EXPECT_EQ(store.load(), (TokenSet{"a", "r", "t", INT64_MAX}));
}

TEST(TokenStore, UnreadableLocations) {
    TempDir dir;
    // A folder named tokens.json is not "logged out".
    std::filesystem::create_directories(dir / "folder" / "tokens.json");
    // EINVAL stands for whatever is not a regular file: this folder, the FIFO and /dev/zero below
    // all give it.
    EXPECT_EQ(loadFailure(TokenStore(dir / "folder" / "tokens.json")), "read failed: Invalid argument");
    auto error = thrown<TokenStoreError>([&] { TokenStore(dir / "folder" / "tokens.json").load(); });
    EXPECT_EQ(error->fileSystemError(), FileSystemError("read", EINVAL));
    EXPECT_EQ(posixCode(*error), EINVAL);

    // A FIFO is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until some process opens it for writing, so a
    // plain open would hang this test.
    EXPECT_EQ(loadFailure(TokenStore(dir / "fifo")), "read failed: Invalid argument");

    // An endless or huge file is not read into memory.
    writeFile(dir / "huge", "");
    // Extends the empty file to 4 GiB without writing data, so the test needs hardly any disk
    // space.
    ASSERT_EQ(::truncate((dir / "huge").c_str(), 1LL << 32), 0);
    EXPECT_EQ(loadFailure(TokenStore(dir / "huge")), "read failed: File too large");
    EXPECT_EQ(loadFailure(TokenStore("/dev/zero")), "read failed: Invalid argument");

    // A link is followed to what it names.
    TokenStore real(dir / "real.json");
    real.save(tokens);
    std::filesystem::create_symlink(real.url(), dir / "link.json");
    // The file type is judged on the target, so a link to a regular file loads like the file
    // itself.
    EXPECT_EQ(TokenStore(dir / "link.json").load(), tokens);
    std::filesystem::create_symlink(dir / "missing.json", dir / "dangling.json");
    // A link whose target is missing counts as no file, thus as logged out.
    EXPECT_EQ(TokenStore(dir / "dangling.json").load(), std::nullopt);
}

TEST(TokenStore, PermissionDeniedIsAReadFailure) {
    TempDir dir;
    TokenStore store(dir / "tokens.json");
    store.save(tokens);
    ::chmod(dir.path().c_str(), 0755);
    // The save left the folder at 0700. It was opened to 0755 so that another user can reach the
    // file, and the refusal then comes from the file's own 0600.
    EXPECT_TRUE(test::runUnprivileged([&] { return loadFailure(store) == "read failed: Permission denied"; }));
}

TEST(TokenStore, SaveAndRemoveFailures) {
    TempDir dir;
    writeFile(dir / "plain", "x");
    // "plain" is a file, so the folder "sub" cannot be created below it and the save ends before
    // any token is written.
    auto mkdir = thrown<TokenStoreError>([&] { TokenStore(dir / "plain" / "sub" / "tokens.json").save(tokens); });
    ASSERT_TRUE(mkdir.has_value());
    EXPECT_EQ(mkdir->fileSystemError()->operation(), "mkdir");
    expectNoToken(mkdir->description());

    // A folder standing where the file goes: the write fails, the folder stays.
    std::filesystem::create_directories(dir / "app" / "tokens.json" / "inside");
    auto write = thrown<TokenStoreError>([&] { TokenStore(dir / "app" / "tokens.json").save(tokens); });
    ASSERT_TRUE(write.has_value());
    EXPECT_EQ(write->kind(), TokenStoreError::Kind::fileSystem);
    // The failure comes only at the last step, when the finished temporary file is to be moved
    // over the folder.
    EXPECT_EQ(write->fileSystemError()->operation(), "rename");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "app" / "tokens.json" / "inside"));
    expectNoToken(write->description());

    auto unlink = thrown<TokenStoreError>([&] { TokenStore(dir / "app" / "tokens.json").remove(); });
    ASSERT_TRUE(unlink.has_value());
    EXPECT_EQ(unlink->fileSystemError()->operation(), "unlink");
    // Linux answers an unlink of a folder with EISDIR, and the store passes that code on
    // unchanged.
    EXPECT_EQ(unlink->description(), FileSystemError("unlink", EISDIR).description());

    TokenStore store(dir / "tokens.json");
    store.save(tokens);
    store.remove();
    EXPECT_FALSE(std::filesystem::exists(store.url()));
    EXPECT_EQ(store.load(), std::nullopt);
}

TEST(TokenStore, FailedSaveKeepsThePreviousSet) {
    TempDir dir;
    TokenStore store(dir / "app" / "tokens.json");
    store.save(tokens);
    // Someone else's folder cannot be set to 0700: the save stops before the file.
    EXPECT_TRUE(test::runUnprivileged([&] {
        // The other user does not own the folder, so chmod fails with EPERM. The mode is set
        // before the file is written, which is why the old set survives.
        auto error = thrown<TokenStoreError>([&] { store.save(TokenSet{"a2", "r2", "bearer", 1}); });
        return error && error->description() == "chmod failed: Operation not permitted";
    }));
    // Loads as the original user again and finds the first set, not "a2".
    EXPECT_EQ(store.load(), tokens);
}

TEST(TokenStore, NoTokenInLogsOrTexts) {
    // Starts before the store exists, so that log lines from every later step are caught.
    test::LogCapture capture;
    TempDir dir;
    TokenStore store(dir / "tokens.json");
    store.save(tokens);
    auto loaded = store.load();
    std::vector<std::string> texts = {testing::PrintToString(loaded), testing::PrintToString(tokens),
                                      tokens.description()};
    // The first 40 bytes end just after the access token's line, so the file is invalid JSON that
    // still holds the whole token. An error message quoting its input would show it.
    writeFile(store.url(), readFile(store.url()).substr(0, 40));
    texts.push_back(loadFailure(store));
    for (const auto& line : capture.lines()) texts.push_back(line);
    for (const auto& text : texts) expectNoToken(text);
}

}  // namespace
}  // namespace ruvel
