#include <gmock/gmock.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cinttypes>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>

#include "Base/FfmpegLog.h"
#include "Support/LogCapture.h"

namespace ruvel {
namespace {

// FFmpeg's lines, through the real libavutil, as the journal gets them:
// FFmpeg's words and its prefix readable, every value it fills in private.
// The route is the process's from the first case on.
class FfmpegLogTest : public testing::Test {
protected:
    FfmpegLogTest() { routeFfmpegLog({av_log_set_callback, av_log_format_line2}); }

    // What one call of FFmpeg's log leaves in the log.
    template <class Call>
    std::vector<LogRecord> logged(Call call) {
        test::LogCapture logs;
        call();
        return logs.sink().records();
    }
};

TEST_F(FfmpegLogTest, ALineKeepsFfmpegsWordsNumbersAndNamesAndHidesOtherStrings) {
    const char* file = "/home/Zoë/Recordings/Meeting with Anna 🎙/audio.mov";
    // A value a precision bounds need not be terminated: as FFmpeg shows a tag or a buffer's first bytes.
    const auto unterminated = std::make_unique<char[]>(4);
    std::memcpy(unterminated.get(), "hvc1", 4);
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string line;
    };
    const Case cases[] = {
        {"words alone", [] { av_log(nullptr, AV_LOG_ERROR, "moov atom not found\n"); }, "moov atom not found"},
        {"a file's name", [&] { av_log(nullptr, AV_LOG_INFO, "Input #%d, %s, from '%s':\n", 0, "mov,mp4,m4a", file); },
         "Input #0, mov,mp4,m4a, from '<private>':"},
        {"a shared library's name", [] { av_log(nullptr, AV_LOG_ERROR, "Cannot load %s\n", "libcuda.so.1"); },
         "Cannot load libcuda.so.1"},
        {"a codec's name", [] { av_log(nullptr, AV_LOG_ERROR, "Unknown encoder '%s'\n", "libx265"); },
         "Unknown encoder 'libx265'"},
        // A tag's name is FFmpeg's, its value the recording's.
        {"a tag, with width and flags",
         [] { av_log(nullptr, AV_LOG_INFO, "%s  %-16s: %s", "", "title", "Meeting with Anna"); },
         "  title           : <private>"},
        {"a name of one word that is not lowercase ASCII",
         [] { av_log(nullptr, AV_LOG_INFO, "%s|%s|%s|%c", "Standup", "Zoë", "a b", 'Z'); },
         "<private>|<private>|<private>|<private>"},
        // As FFmpeg passes the name of a format it does not know.
        {"a string that is no string",
         [] {
             const char* volatile none = nullptr;
             av_log(nullptr, AV_LOG_ERROR, "%s!\n", none);
         },
         "<private>!"},
        {"every kind of conversion",
         [] {
             av_log(nullptr, AV_LOG_WARNING, "%.*s|%5.2f%%|%" PRId64 "|%zu|%c|%p|%*d|%lld|%-*x|%Lg\r\n", 3, "abcdef",
                    1.5, std::int64_t{-7}, std::size_t{2}, 'x', static_cast<void*>(nullptr), 4, 9, 10LL, -3, 255u,
                    0.25L);
         },
         "abc| 1.50%|-7|2|x|(nil)|   9|10|ff |0.25"},
        // Only what the line shows is judged and read.
        {"a precision",
         [&] {
             av_log(nullptr, AV_LOG_INFO, "%.4s|%.*s|%.7s|%.3s|%.s|%.0s", unterminated.get(), 4, unterminated.get(),
                    "libx265 in the folder of Zoë", file, file, "Zoë");
         },
         "hvc1|hvc1|libx265|<private>||"},
        // As C has it: a negative precision taken from the arguments is none, not 0.
        {"a negative precision",
         [] { av_log(nullptr, AV_LOG_INFO, "%.*s|%.*d|%-*.*s|", -1, "libx265", -2, 0, 4, -1, "ab"); },
         "libx265|0|ab  |"},
        // After a conversion whose argument cannot be told, no later one is read.
        {"a wide string", [] { av_log(nullptr, AV_LOG_ERROR, "%d %ls %d\n", 1, L"wide", 2); }, "1 <private> <private>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<LogRecord> records = logged(c.call);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].category, "ffmpeg");
        EXPECT_EQ(records[0].level, LogLevel::debug);
        EXPECT_EQ(records[0].format, "%{public}s");
        EXPECT_EQ(records[0].text, c.line);
    }
}

// A line of a context starts with FFmpeg's prefix, which names the kind of
// context and where it lives.
TEST_F(FfmpegLogTest, ALineOfAContextKeepsItsPrefix) {
    AVClass kind{};
    kind.class_name = "demuxer";
    kind.item_name = av_default_item_name;
    kind.version = LIBAVUTIL_VERSION_INT;
    struct Context {
        const AVClass* kind;
    } context{&kind};
    const std::vector<LogRecord> records =
        logged([&] { av_log(&context, AV_LOG_ERROR, "Invalid data in %s\n", "/home/Zoë/a.mov"); });
    ASSERT_EQ(records.size(), 1u);
    EXPECT_THAT(records[0].text, testing::MatchesRegex(R"(\[demuxer @ 0x[0-9a-f]+\] Invalid data in <private>)"));
}

// FFmpeg hands every level to the route; those above its info level, and
// lines with nothing in them, leave nothing.
TEST_F(FfmpegLogTest, VerboseAndEmptyLinesAreDropped) {
    EXPECT_EQ(logged([] { av_log(nullptr, AV_LOG_VERBOSE, "verbose\n"); }).size(), 0u);
    EXPECT_EQ(logged([] { av_log(nullptr, AV_LOG_DEBUG, "debug %d\n", 1); }).size(), 0u);
    EXPECT_EQ(logged([] { av_log(nullptr, AV_LOG_ERROR, "\n"); }).size(), 0u);
    EXPECT_EQ(logged([] { av_log(nullptr, AV_LOG_INFO, "info\n"); }).size(), 1u);
}

}  // namespace
}  // namespace ruvel
