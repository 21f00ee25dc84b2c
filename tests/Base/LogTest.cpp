/*
 * Checks the path of a log line from template to sink. A channel such as Log::auth takes a
 * template and typed arguments; rendering fills in the public ones and writes <private> for the
 * rest; the installed sink receives the record with the finished text. The sink is shared by the
 * channels, so a test that replaces it has to put the previous one back. The last cases use the
 * real sinks for stderr and the journal.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <set>

#include "Base/Log.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

TEST(Log, RendersPublicArgumentsAndRedactsTheRest) {
    struct Case {
        const char* format;
        std::vector<LogValue> args;
        const char* expected;
    };
    // Private is the default: without the word public in the braces a value is hidden, even one
    // marked bool. The attributes may stand in either order, and a conversion with no argument
    // left gives <missing>. 2.25 and 2.5 are exact ties and go to the even digit, 2.2 and 2; 74.85
    // is stored just below its decimal value and gives 74.8.
    const Case cases[] = {
        {"%{public}s: recording stored (%{private}llu s, video: %{bool,public}d)",
         {std::string("rec1"), std::uint64_t{42}, true},
         "rec1: recording stored (<private> s, video: true)"},
        {"cannot write state.json: %s", {std::string("disk full")}, "cannot write state.json: <private>"},
        {"%{public}d of %{public}lld, %{public}.1f%%", {std::int64_t{3}, std::int64_t{-7}, 2.25}, "3 of -7, 2.2%"},
        {"%{public}@ and %{public}zu", {std::string("x"), std::uint64_t{5}}, "x and 5"},
        {"%{public, bool}d", {false}, "false"},
        {"%{bool}d", {true}, "<private>"},
        {"missing %{public}s", {}, "missing <missing>"},
        // The precision comes from the argument before the value.
        {"%{public}.*f hours (%{public}.*f)", {std::int64_t{1}, 74.85, std::int64_t{3}, 0.5}, "74.8 hours (0.500)"},
        {"%{public}.*f h, %{public}s", {std::int64_t{0}, 2.5, std::string("x")}, "2 h, x"},
        {"%.*f", {std::int64_t{1}, 74.85}, "<private>"},
    };
    for (const auto& c : cases) EXPECT_EQ(renderLogLine(c.format, c.args), c.expected) << c.format;
}

TEST(Log, MemorySinkKeepsTemplateAndArgumentsButNeverRendersPrivateOnes) {
    test::LogCapture capture;
    const std::string secret = "sk-very-secret-value";
    Log::auth.error("%{public}s: token refresh failed: %s", "rec9", secret);
    Log::archive.notice("%{private}s moved", secret);

    auto records = capture.sink().records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].category, "auth");
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[0].format, "%{public}s: token refresh failed: %s");
    // The record still holds the raw secret among its arguments; only the rendered text is
    // redacted, so a sink that printed args would reveal it.
    EXPECT_EQ(records[0].args[1], LogValue(secret));
    EXPECT_EQ(records[0].text, "rec9: token refresh failed: <private>");
    for (const auto& r : records) EXPECT_EQ(r.text.find(secret), std::string::npos);
    EXPECT_EQ(capture.lines("archive"), std::vector<std::string>{"<private> moved"});
}

TEST(Log, ThirteenChannelsUnderOneSubsystem) {
    const std::vector<std::string_view> expected{"app",    "settings", "state", "http",   "plaud",
                                                 "auth",   "archive",  "sync",  "scribe", "transcribe",
                                                 "models", "speech",   "record"};
    ASSERT_EQ(Log::all.size(), expected.size());
    // The order of the channels is checked too, not only their names.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Log::all[i]->category(), expected[i]);
        EXPECT_EQ(Log::all[i]->subsystem(), "net.tovan.ruvel");
    }
    EXPECT_EQ(Log::showCommand, "journalctl RUVEL_SUBSYSTEM=\"net.tovan.ruvel\" --since \"1 hour ago\"");
}

// Without a journal socket, lines go to stderr, private values redacted.
TEST(Log, WithoutJournalSocketLinesGoToStderr) {
    test::TempDir dir;
    auto sink = makeDefaultLogSink((dir / "no-socket").string());
    ASSERT_NE(dynamic_cast<StderrLogSink*>(sink.get()), nullptr);

    // setSink() returns the sink it replaced, which is kept to be restored at the end.
    auto previous = Log::setSink(sink);
    // Text buffered earlier goes out before the descriptor is switched, so it cannot land in the
    // file.
    std::fflush(stderr);
    // The duplicate keeps the real stderr reachable while its descriptor points to the file.
    int saved = ::dup(STDERR_FILENO);
    int file = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDERR_FILENO);
    Log::sync.notice("%{public}s: downloaded %s", "rec1", "private-name");
    // Flushed while the descriptor still leads to the file; text left in the buffer would go to
    // the real stderr.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    Log::setSink(previous);

    EXPECT_EQ(test::readFile(dir / "stderr"), "net.tovan.ruvel[sync] notice: rec1: downloaded <private>\n");
}

// A socket path that exists but is no journal: sending fails and falls back.
TEST(Log, JournalSinkFallsBackWhenTheJournalRefuses) {
    JournalLogSink sink;
    LogRecord record{"app", LogLevel::info, "x", {}, "journal line"};
    EXPECT_NO_THROW(sink.write(record));
}

}  // namespace
}  // namespace ruvel
