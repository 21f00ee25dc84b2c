/*
 * Pins down the figures and wording of the confirmations for transcribing again and for deleting.
 * The estimate turns durations in milliseconds into hours and credits, or hours into minutes of
 * work on this computer, and the confirmation texts put such figures into sentences. The last test
 * goes through the reasons why transcribing again is unavailable, in their order of precedence.
 * Texts are compared word for word, so a change of wording has to be made here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Status/DeleteConfirmation.h"
#include "Status/RetranscribeConfirmation.h"
#include "Status/RetranscribeEstimate.h"

namespace ruvel {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(RetranscribeEstimateTest, SumsInDoublesWithTheDefaultRateForAnUnusablePrice) {
    const std::vector<std::uint64_t> durations{60'000, 30'000};
    // 60,000 ms and 30,000 ms make 1 + 0.5 = 1.5 minutes.
    const double minutes = 60000.0 / 60000 + 30000.0 / 60000;
    struct Row {
        const char* name;
        std::optional<double> price;
        bool keyterms;
        double credits;
    };
    // The comparisons below are exact, so the factors stand in a fixed order: minutes, rate, then
    // the 20% for key terms. Another order could differ in the last bit. A price is used only if
    // it is finite and above 0. NaN needs care, since a test such as price <= 0 is false for it;
    // the smallest positive double still counts as a price and does not fall back to 16.7.
    const std::vector<Row> cases{
        {"no price", std::nullopt, false, minutes * 16.7},
        {"no price, key terms", std::nullopt, true, minutes * 16.7 * (1 + 0.2)},
        {"a price", 20.0, false, minutes * 20.0},
        {"a price, key terms", 20.0, true, minutes * 20.0 * (1 + 0.2)},
        {"zero", 0.0, false, minutes * 16.7},
        {"negative", -1.0, false, minutes * 16.7},
        {"not a number", nan, false, minutes * 16.7},
        {"infinite", infinity, true, minutes * 16.7 * (1 + 0.2)},
        {"negative infinite", -infinity, false, minutes * 16.7},
        {"the smallest price above 0", std::numeric_limits<double>::denorm_min(), false,
         minutes * std::numeric_limits<double>::denorm_min()},
    };
    for (const auto& c : cases) {
        const RetranscribeEstimate estimate = RetranscribeEstimate::of(durations, c.price, c.keyterms);
        EXPECT_EQ(estimate.recordings, 2) << c.name;
        EXPECT_EQ(estimate.hours, minutes / 60) << c.name;
        EXPECT_EQ(estimate.credits, c.credits) << c.name;
    }
    const RetranscribeEstimate plain = RetranscribeEstimate::of(durations, std::nullopt, false);
    // The same results as plain numbers: 1.5 / 60 = 0.025 hours, 1.5 * 16.7 = 25.05 credits, and
    // 25.05 * 1.2 = 30.06 with key terms.
    EXPECT_NEAR(plain.hours, 0.025, 1e-15);
    EXPECT_NEAR(plain.credits, 25.05, 1e-9);
    EXPECT_NEAR(RetranscribeEstimate::of(durations, std::nullopt, true).credits, 30.06, 1e-9);

    // No recordings cost nothing, whatever the price.
    EXPECT_EQ(RetranscribeEstimate::of({}, 5.0, true), (RetranscribeEstimate{0, 0, 0}));
    // Summed as doubles: no 64-bit total to overflow.
    const RetranscribeEstimate huge = RetranscribeEstimate::of({UINT64_MAX, UINT64_MAX}, 1.0, false);
    // As 64-bit integers the two durations would wrap when added; as doubles they give twice the
    // single value.
    EXPECT_EQ(huge.credits, 2 * (double(UINT64_MAX) / 60000));
}

TEST(RetranscribeEstimateTest, LocalMinutesAndTheirText) {
    struct Row {
        double hours;
        std::int64_t minutes;
        const char* cost;
    };
    // Four minutes of work per hour of audio, rounded up and at least 1: 0.1 hours is 0.4 and
    // becomes 1, 0.26 is 1.04 and becomes 2, 1.5 is exactly 6. The no-break spaces keep the number
    // on one line with the words around it.
    const std::vector<Row> cases{
        {0, 1, "about\u00A01\u00A0minute on this computer"},
        {0.1, 1, "about\u00A01\u00A0minute on this computer"},
        {0.25, 1, "about\u00A01\u00A0minute on this computer"},
        {0.26, 2, "about\u00A02\u00A0minutes on this computer"},
        {0.5, 2, "about\u00A02\u00A0minutes on this computer"},
        {1.5, 6, "about\u00A06\u00A0minutes on this computer"},
        {1000, 4000, "about\u00A04000\u00A0minutes on this computer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RetranscribeEstimate::localMinutes(c.hours), c.minutes) << c.hours;
        EXPECT_EQ(RetranscribeConfirmation::localCost(c.hours), c.cost) << c.hours;
    }
    // Outside the domain, yet defined.
    EXPECT_EQ(RetranscribeEstimate::localMinutes(nan), 1);
    // A double that is NaN or too large for int64_t has no defined conversion in C++, so the
    // bounds must be applied before the cast. Here -3 hours gives the minimum of 1, and 1e300 the
    // largest value.
    EXPECT_EQ(RetranscribeEstimate::localMinutes(-3), 1);
    EXPECT_EQ(RetranscribeEstimate::localMinutes(1e300), std::numeric_limits<std::int64_t>::max());
}

TEST(ConfirmationTextTest, TitlesTakeThePluralForEveryCountButOne) {
    struct Row {
        std::int64_t count;
        const char* again;
        const char* trash;
    };
    // Zero takes the plural, and large counts appear without a thousands separator.
    const std::vector<Row> cases{
        {0, "Transcribe 0 recordings again?", "Move 0 recordings to the Trash?"},
        {1, "Transcribe 1 recording again?", "Move 1 recording to the Trash?"},
        {3, "Transcribe 3 recordings again?", "Move 3 recordings to the Trash?"},
        {12345, "Transcribe 12345 recordings again?", "Move 12345 recordings to the Trash?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RetranscribeConfirmation::title(c.count), c.again);
        EXPECT_EQ(DeleteConfirmation::title(c.count), c.trash);
    }
}

TEST(ConfirmationTextTest, MessagesWordForWordWithTypographicQuotes) {
    // The escapes are the UTF-8 bytes of curly quotes. A hex escape runs on through all hex digits
    // that follow, so \x9C ends here only because R is not one. Before a word starting with A to F
    // the literal would have to be split.
    const std::string note =
        "Cancel stops after the current upload; the rest are not transcribed. Recordings left by the time limit or "
        "the balance stay queued and can be removed with \xE2\x80\x9CRemove from queue\xE2\x80\x9D.";
    EXPECT_EQ(RetranscribeConfirmation::leftoverNote, note);
    // The estimate is passed without a final full stop; the message adds it.
    EXPECT_EQ(RetranscribeConfirmation::message("2 recordings, 0.5 hours, about 501 credits"),
              "2 recordings, 0.5 hours, about 501 credits. The current transcripts are overwritten; the estimate is "
              "not a guarantee. Corrections and speaker names you entered for these transcripts are lost. " +
                  note);

    EXPECT_EQ(DeleteConfirmation::message(1),
              "Its folder, with the audio, the transcript and the summary, moves to the Trash; putting it back from "
              "the Trash undoes this. Nothing changes in Plaud, and while the recording is still in Plaud it is not "
              "downloaded again.");
    const std::string many =
        "Their folders, with the audio, the transcripts and the summaries, move to the Trash; putting them back from "
        "the Trash undoes this. Nothing changes in Plaud, and while the recordings are still in Plaud they are not "
        "downloaded again.";
    // The plural text holds no number, so 0, 2 and 40 share one string.
    for (std::int64_t count : {0, 2, 40}) EXPECT_EQ(DeleteConfirmation::message(count), many) << count;
}

TEST(RetranscribeUnavailableTest, TheFirstReasonThatHolds) {
    using State = SpeechModelFiles::State;
    // The defaults are transcription on and the speaker library on, so a row spells out only what
    // it turns off.
    const auto settings = [](ModelProvider engine, bool enabled = true, bool library = true) {
        TranscriptionSettings s;
        s.engine = engine;
        s.enabled = enabled;
        s.useSpeakerLibrary = library;
        return s;
    };
    const std::string libraryOff =
        "\xE2\x80\x9CRecognise speakers from the ElevenLabs speaker library\xE2\x80\x9D is off in Settings";
    struct Row {
        const char* name;
        TranscriptionSettings settings;
        bool keyStored;
        // Empty when the state of the model files is unknown, which on-device transcription treats
        // like a missing model.
        std::optional<State> model;
        bool busy;
        // Empty means that nothing stands in the way of transcribing again.
        std::optional<std::string> reason;
    };
    // Rows with several obstacles fix the order. Transcription being off comes first. Next is what
    // the engine needs: a stored key for a hosted one, complete model files on the device. The
    // speaker library matters to ElevenLabs alone and comes after its key. A running job comes
    // last, so a busy row with a missing key or model still names what is missing.
    const std::vector<Row> cases{
        {"off and busy", settings(ModelProvider::elevenlabs, false), false, std::nullopt, true,
         "Transcription is off in Settings"},
        {"on-device and off", settings(ModelProvider::local, false), true, State::ready(), false,
         "Transcription is off in Settings"},
        {"ElevenLabs without a key, library off", settings(ModelProvider::elevenlabs, true, false), false, std::nullopt,
         true, "No ElevenLabs API key is stored"},
        {"OpenAI without a key", settings(ModelProvider::openai), false, State::ready(), false,
         "No OpenAI API key is stored"},
        {"ElevenLabs with a key, library off", settings(ModelProvider::elevenlabs, true, false), true, std::nullopt,
         true, libraryOff},
        {"OpenAI ignores the library", settings(ModelProvider::openai, true, false), true, std::nullopt, false,
         std::nullopt},
        {"hosted ignores the model files", settings(ModelProvider::elevenlabs), true, State::notDownloaded(), false,
         std::nullopt},
        {"on-device ignores key and library", settings(ModelProvider::local, true, false), false, State::ready(), false,
         std::nullopt},
        {"on-device, model incomplete", settings(ModelProvider::local), true, State::incomplete(2), true,
         "The speech model is not downloaded"},
        {"on-device, model not downloaded", settings(ModelProvider::local), true, State::notDownloaded(), false,
         "The speech model is not downloaded"},
        {"on-device, model state unknown", settings(ModelProvider::local), true, std::nullopt, false,
         "The speech model is not downloaded"},
        {"on-device, ready and busy", settings(ModelProvider::local), false, State::ready(), true,
         "Another job is running"},
        {"hosted, ready and busy", settings(ModelProvider::elevenlabs), true, std::nullopt, true,
         "Another job is running"},
        {"on-device, ready and idle", settings(ModelProvider::local), false, State::ready(), false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RetranscribeConfirmation::unavailableReason(c.settings, c.keyStored, c.model, c.busy), c.reason)
            << c.name;
    }
}

}  // namespace
}  // namespace ruvel
