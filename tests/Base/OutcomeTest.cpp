/*
 * Checks how an error is reduced to an Outcome and then to an exit code. outcomeOf() walks from a
 * ContextError through the errors it wraps until one names an outcome, and falls back to failure;
 * the texts are joined along the same chain with ": ". An outcome can then be combined with
 * transcription work left over, or asked whether transcription may run at all. Cancelled stands
 * outside the Error types, and posixCode() looks less deep than outcomeOf().
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "Base/Error.h"
#include "Base/FileSystemError.h"

namespace ruvel {
namespace {

// Nests the error in the given number of contexts and returns the outermost. It starts from a
// clone, so the caller's error may be a temporary; with 0 wrappers the clone itself comes back.
std::shared_ptr<const Error> wrapped(const Error& inner, int wrappers) {
    std::shared_ptr<const Error> current = inner.clone();
    for (int i = 0; i < wrappers; ++i) current = std::make_shared<ContextError>("step " + std::to_string(i), *current);
    return current;
}

TEST(Outcome, ChainWalkLooksAtMostAt64Errors) {
    struct Case {
        int wrappers;
        Outcome expected;
    };
    // The outermost error counts as the first: with 63 wrappers locked is number 64 and is still
    // found, with 64 it is number 65 and the result is failure.
    for (auto [wrappers, expected] : {Case{0, Outcome::locked}, Case{1, Outcome::locked}, Case{63, Outcome::locked},
                                      Case{64, Outcome::failure}, Case{200, Outcome::failure}}) {
        EXPECT_EQ(outcomeOf(*wrapped(AppError::locked(), wrappers)), expected) << wrappers << " wrappers";
    }
}

TEST(Outcome, HigherOutcomeWinsAndUnknownErrorsFail) {
    ContextError inner("inner", AppError::notAuthenticated());
    EXPECT_EQ(outcomeOf(ContextError("outer", inner)), Outcome::notAuthenticated);
    EXPECT_EQ(outcomeOf(ContextError("ctx", FileSystemError("open", ENOENT))), Outcome::failure);
    EXPECT_EQ(outcomeOf(std::runtime_error("foreign")), Outcome::failure);

    // A type declared only here, so outcomeOf() can learn its outcome solely through the virtual
    // outcome(), and that through two contexts.
    struct Classified : ErrorOf<Classified> {
        Classified() : ErrorOf("classified") {}
        std::optional<Outcome> outcome() const override { return Outcome::unavailable; }
    };
    EXPECT_EQ(outcomeOf(ContextError("outer", ContextError("mid", Classified{}))), Outcome::unavailable);
}

TEST(Outcome, ContextPrintsContextThenUnderlying) {
    ContextError error("cannot take the lock", AppError::locked());
    EXPECT_EQ(error.description(), "cannot take the lock: another sync is already running");
    EXPECT_STREQ(error.what(), "cannot take the lock: another sync is already running");
    EXPECT_EQ(ContextError("a", ContextError("b", FileSystemError("flock", EBADF))).description(),
              "a: b: flock failed: Bad file descriptor");
}

TEST(Outcome, AppErrorTextsAndOutcomes) {
    struct Case {
        AppError error;
        std::string text;
        Outcome outcome;
    };
    const Case cases[] = {
        {AppError::unavailable("503"), "Plaud API unavailable: 503", Outcome::unavailable},
        {AppError::partialSync(1), "sync finished with 1 failed recording(s)", Outcome::partialSync},
        {AppError::transcriptionIncomplete("2 left"), "transcription incomplete: 2 left",
         Outcome::transcriptionIncomplete},
        {AppError::usage("plain words"), "plain words", Outcome::failure},
        {AppError::notAuthenticated(), "not authenticated; log in to Plaud", Outcome::notAuthenticated},
        {AppError::locked(), "another sync is already running", Outcome::locked},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.text);
        EXPECT_EQ(c.error.outcome(), c.outcome) << c.text;
    }
    EXPECT_EQ(exitCode(Outcome::partialSync), 4);
    EXPECT_EQ(AppError::partialSync(2), AppError::partialSync(2));
    EXPECT_NE(AppError::partialSync(2), AppError::partialSync(3));
    EXPECT_NE(AppError::usage("a"), AppError::unavailable("a"));
}

TEST(Outcome, RawValuesTranscriptionRules) {
    // exitCode() gives the raw value of the table, so each code leads back to its outcome; 7 and
    // -1 belong to none.
    for (Outcome o : outcomeTable.allCases()) EXPECT_EQ(outcomeTable.fromRaw(exitCode(o)), o);
    EXPECT_EQ(outcomeTable.fromRaw(7), std::nullopt);
    EXPECT_EQ(outcomeTable.fromRaw(-1), std::nullopt);
    EXPECT_EQ(exitCode(Outcome::transcriptionIncomplete), 6);

    // Unfinished transcription changes a success, but a partial sync keeps its own outcome.
    EXPECT_EQ(addingTranscription(Outcome::success, true), Outcome::transcriptionIncomplete);
    EXPECT_EQ(addingTranscription(Outcome::success, false), Outcome::success);
    EXPECT_EQ(addingTranscription(Outcome::partialSync, true), Outcome::partialSync);
    for (Outcome o : outcomeTable.allCases()) {
        bool expected = o != Outcome::notAuthenticated && o != Outcome::unavailable;
        EXPECT_EQ(allowsTranscription(o), expected) << exitCode(o);
    }
}

TEST(Outcome, CancelledIsNotAnError) {
    bool caughtAsError = false;
    try {
        // The inner handler would catch Cancelled if it derived from Error; the outer one only
        // keeps the throw from leaving the test.
        try {
            throw Cancelled();
        } catch (const Error&) {
            caughtAsError = true;
        }
    } catch (const Cancelled&) {
    }
    EXPECT_FALSE(caughtAsError);
}

TEST(Outcome, PosixCodeLooksOneLevelDown) {
    EXPECT_EQ(posixCode(FileSystemError("mkdir", EACCES)), EACCES);
    EXPECT_EQ(posixCode(ContextError("ctx", FileSystemError("open", ENOENT))), ENOENT);
    // One context is looked through, a second is not, so ENOENT two levels down is not found.
    EXPECT_EQ(posixCode(ContextError("a", ContextError("b", FileSystemError("open", ENOENT)))), std::nullopt);
    EXPECT_EQ(posixCode(std::system_error(ENOTEMPTY, std::generic_category())), ENOTEMPTY);
    EXPECT_EQ(posixCode(std::runtime_error("x")), std::nullopt);
}

}  // namespace
}  // namespace ruvel
