/*
 * Runs real programs through ProcessRunner, nearly all by way of /bin/sh, and checks what comes
 * back. A run that ends by itself gives a ProcessResult with the exit code and both texts. One
 * that cannot start or outlives its limit throws ProcessRunError, and a stop request throws
 * Cancelled.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Jobs/ProcessRunner.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;

// The script is a single argument after -c, so redirections, pipes and background jobs in it are
// the shell's work, not the runner's.
ProcessCommand shell(std::string script) { return {"/bin/sh", {"-c", std::move(script)}}; }

TEST(ProcessCommand, DescriptionJoinsPathAndArguments) {
    EXPECT_EQ((ProcessCommand{"/usr/bin/systemctl", {"--user", "show", "x.service"}}.description()),
              "/usr/bin/systemctl --user show x.service");
    EXPECT_EQ((ProcessCommand{"/bin/true", {}}.description()), "/bin/true");
}

TEST(ProcessRunner, KeepsBothOutputsAndTheExitCode) {
    ProcessRunner runner;
    auto result = runner.run(shell("printf out; printf err >&2; exit 5"));
    EXPECT_EQ(result, (ProcessResult{5, "out", "err"}));
    EXPECT_FALSE(result.succeeded());
    EXPECT_TRUE(runner.run(shell("true")).succeeded());
}

TEST(ProcessRunner, AFullErrorPipeBeforeAnyOutputDoesNotStall) {
    // 1 MiB to stderr first: far more than a pipe holds while stdout is still empty.
    auto result = ProcessRunner().run(shell("head -c 1048576 /dev/zero | tr '\\0' e >&2; printf done"));
    // The doubled backslash hands tr the escape for a zero byte, which it turns into an e, so this
    // length counts plain ASCII.
    EXPECT_EQ(result.stderrText.size(), 1048576u);
    EXPECT_EQ(result.stdoutText, "done");
}

TEST(ProcessRunner, InvalidUTF8BecomesReplacementCharacters) {
    // The shell's printf receives octal 377, the byte 0xFF, which no valid UTF-8 contains. It
    // comes back as U+FFFD, encoded EF BF BD.
    auto result = ProcessRunner().run(shell("printf 'a\\377b'"));
    EXPECT_EQ(result.stdoutText,
              "a\xEF\xBF\xBD"
              "b");
}

TEST(ProcessRunner, InputIsTheNullDevice) {
    // cat ends at once because its input is already at the end.
    EXPECT_EQ(ProcessRunner().run(shell("cat; printf end")).stdoutText, "end");
}

TEST(ProcessRunner, AMissingProgramCannotStart) {
    auto error = test::thrown<ProcessRunError>([] { ProcessRunner().run({"/nonexistent/program", {"x"}}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ProcessRunError::Kind::cannotStart);
    EXPECT_EQ(error->description(), "cannot start /nonexistent/program x: No such file or directory");
}

TEST(ProcessRunner, AProgramPastTheTimeLimitIsKilledWithWhatItStarted) {
    struct Case {
        const char* name;
        const char* script;
    };
    // A sleeping program; one that closed its outputs and sleeps on; one whose
    // background child keeps the pipes open after the program itself ended.
    for (const Case& row : {Case{"sleeps", "sleep 30"}, Case{"closed outputs", "exec >&- 2>&-; sleep 30"},
                            Case{"grandchild", "sleep 30 & echo started"}}) {
        SCOPED_TRACE(row.name);
        const auto start = std::chrono::steady_clock::now();
        auto error = test::thrown<ProcessRunError>([&] { ProcessRunner(200ms).run(shell(row.script)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ProcessRunError::Kind::timedOut);
        // Well under the 30 s sleep, so a run that waited for the sleeper or its pipes fails here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    }
}

TEST(ProcessRunner, CancellationKillsTheProgram) {
    std::stop_source source;
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        source.request_stop();
    });
    bool cancelled = false;
    try {
        // The stop request comes at 100 ms, long before the 20 s limit.
        ProcessRunner(20s).run(shell("sleep 30"), source.get_token());
    } catch (const Cancelled&) {
        cancelled = true;
    }
    canceller.join();
    EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace ruvel
