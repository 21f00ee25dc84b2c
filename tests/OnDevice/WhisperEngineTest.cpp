// The engine's own rules over a scripted recogniser and diariser: the cases
// the real libraries never produce, and the order of its checks.

#include <gtest/gtest.h>

#include "Scribe/TranscriptResponse.h"
#include "Speech/SpeechError.h"
#include "Support/LogCapture.h"
#include "Support/SyntheticVoices.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"
#include "speech/WhisperEngine.h"

namespace ruvel {
namespace {

using speech::DecodingOptions;
using speech::DiarisedSegment;
using speech::RecognitionResult;

struct Script {
    std::optional<std::vector<RecognitionResult>> results = std::vector<RecognitionResult>{};
    std::optional<std::vector<DiarisedSegment>> segments = std::vector<DiarisedSegment>{};
    bool recogniserLoads = true;
    bool diariserLoads = true;
    // Stops the task from inside the recogniser, as a cancel during decoding does.
    std::stop_source* stopDuringRecognition = nullptr;

    // These add up over the whole test, because each `engine()` call shares the script. A test
    // that makes several calls has to count the earlier ones in or clear the record first.
    int recognisersMade = 0;
    int diarisersMade = 0;
    std::vector<DecodingOptions> asked;
};

class ScriptedRecogniser final : public speech::Recogniser {
public:
    explicit ScriptedRecogniser(Script& script) : script_(script) {}
    std::optional<std::vector<RecognitionResult>> transcribe(const std::vector<float>&, const DecodingOptions& options,
                                                             const std::function<bool()>& shouldStop) override {
        // Recorded before the stop is looked at, so a cancelled call still counts as asked.
        script_.asked.push_back(options);
        if (script_.stopDuringRecognition) {
            script_.stopDuringRecognition->request_stop();
            // An empty optional is also what a failed recognition returns. Only the stop token
            // tells the two apart, and the engine must look at it to report a cancellation.
            if (shouldStop()) return std::nullopt;
        }
        return script_.results;
    }

private:
    Script& script_;
};

class ScriptedDiariser final : public speech::Diariser {
public:
    explicit ScriptedDiariser(Script& script) : script_(script) {}
    std::optional<std::vector<DiarisedSegment>> diarise(const std::vector<float>&) override { return script_.segments; }

private:
    Script& script_;
};

class WhisperEngineTest : public ::testing::Test {
protected:
    // Lays down what the engine checks before it reaches a library: a model folder that counts as
    // complete, and audio that really decodes. Decoding is not scripted, so the WAV file has to be
    // a true one.
    WhisperEngineTest() {
        // A model the folder counts as complete: one file of the listed size.
        const auto layout = *SpeechModelLayout::make("tiny");
        test::writeFile(dir / "models" / layout.whisperFile(), "model");
        // The 5 is the length of "model" written just above; change one and the other must follow.
        // No hash is recorded for the file.
        SpeechModelFileList list{"tiny", {{layout.whisperFile(), {5, std::nullopt}}}};
        test::writeFile(dir / "models" / layout.listFile(), list.encode());
        // 2.5 s of near silence.
        test::writeWav(audio, std::vector<float>(40000, 0.001f), 16000, 1);
    }

    // Builds a fresh engine at each call. Its factories capture the fixture and read the script
    // only when the engine calls them, so the engine must not outlive the test.
    WhisperEngine engine() {
        return WhisperEngine(
            SpeechModelFolder(dir / "models"),
            [this](const SpeechModelFolder&, const SpeechModelLayout&) -> std::unique_ptr<speech::Recogniser> {
                // Counted before the load can fail, so the number is of attempts, not of
                // recognisers that came into being.
                ++script.recognisersMade;
                if (!script.recogniserLoads) throw SpeechError::cannotLoad();
                return std::make_unique<ScriptedRecogniser>(script);
            },
            [this](const SpeechModelFolder&, const SpeechModelLayout&) -> std::unique_ptr<speech::Diariser> {
                ++script.diarisersMade;
                if (!script.diariserLoads) throw SpeechError::cannotLoad();
                return std::make_unique<ScriptedDiariser>(script);
            });
    }

    TranscriptResponse transcribe(std::optional<std::string> language = std::nullopt, std::stop_token stop = {}) {
        // The result goes through `parse()`, so the tests judge what a reader of the transcript
        // gets. Nothing was sent to a service, hence no request ID.
        const auto raw = engine().transcribe(audio, {"tiny", std::move(language), {}, false}, progress, stop);
        EXPECT_FALSE(raw.requestID);
        return raw.parse();
    }

    // Empty when the transcription succeeds, so comparing it with an expected error also fails if
    // nothing was thrown.
    std::optional<SpeechError> failure(std::stop_token stop = {}) {
        return test::thrown<SpeechError>([&] { transcribe(std::nullopt, stop); });
    }

    static SpeechError failed(SpeechError::Class errorClass, std::string code, std::string description) {
        return SpeechError(
            SpeechFailure{errorClass, std::move(code), std::nullopt, std::nullopt, std::move(description)});
    }

    test::TempDir dir;
    // Built from `dir`, which must therefore stay declared before it.
    std::filesystem::path audio = dir / "audio.wav";
    Script script;
    int reports = 0;
    ProgressReporter progress{[this](const PassProgress&) { ++reports; }};
};

// One recogniser result: the outer list holds segments, each inner list the words of one segment.
// No language means the recogniser reported none.
RecognitionResult result(std::optional<std::string> language, std::vector<std::vector<RecognizedWord>> segments) {
    return {std::move(language), std::move(segments)};
}

TEST_F(WhisperEngineTest, ModelThatIsNotCompleteIsUnavailableBeforeTheAudioIsOpened) {
    // With the file gone, an engine that opened the audio first would report another error than
    // the unavailable model.
    std::filesystem::remove(audio);  // opening it first would make the audio unreadable
    const auto layout = *SpeechModelLayout::make("tiny");
    struct Row {
        const char* name;
        std::string model;
        std::function<void()> change;
    };
    const Row rows[] = {
        {"unknown id", "distil-small", [] {}},
        {"id without a file", "tiny.en", [] {}},
        {"no file list", "tiny", [&] { std::filesystem::remove(dir / "models" / layout.listFile()); }},
        {"file of another size", "tiny", [&] { test::writeFile(dir / "models" / layout.whisperFile(), "models"); }},
    };
    for (const auto& row : rows) {
        row.change();
        const auto error = test::thrown<SpeechError>([&] {
            engine().transcribe(audio, {row.model, std::nullopt, {}, false}, progress, {});
        });
        EXPECT_EQ(error, SpeechError::unavailable()) << row.name;
        EXPECT_EQ(test::thrown<SpeechError>([&] { engine().prepare(row.model, {}); }), SpeechError::unavailable())
            << row.name;
    }
    // Holds over all the rows, for transcribing and preparing alike: an incomplete model is turned
    // away before either factory is called.
    EXPECT_EQ(script.recognisersMade, 0);
    EXPECT_EQ(script.diarisersMade, 0);
}

TEST_F(WhisperEngineTest, LanguageIsTheDetectedOneElseTheSettingElseEmpty) {
    struct Row {
        const char* name;
        std::optional<std::string> setting;
        std::vector<RecognitionResult> results;
        std::string expected;
        std::optional<std::string> asked;  // what the recogniser is told
    };
    // The first result decides: "de" followed by "fr" gives "deu". The setting is translated both
    // ways, so "jav" is asked of the recogniser as "jw" yet comes back as "jav", while "tlh",
    // which has no entry, passes through unchanged.
    const Row rows[] = {
        {"detected", std::nullopt, {result("de", {}), result("fr", {})}, "deu", std::nullopt},
        {"detected over the setting", "en", {result("de", {})}, "deu", "en"},
        {"setting when none reported", "jav", {result(std::nullopt, {})}, "jav", "jw"},
        {"setting without results", "fr", {}, "fra", "fr"},
        {"nothing at all", std::nullopt, {}, "", std::nullopt},
        {"setting the tables do not know", "tlh", {result(std::nullopt, {})}, "tlh", "tlh"},
    };
    for (const auto& row : rows) {
        script.results = row.results;
        // The script outlives the row, and the check below expects exactly one request.
        script.asked.clear();
        const auto response = transcribe(row.setting);
        EXPECT_EQ(response.languageCode, row.expected) << row.name;
        ASSERT_EQ(script.asked.size(), 1u) << row.name;
        EXPECT_EQ(script.asked[0], speech::decodingOptions(row.setting)) << row.name;
        EXPECT_EQ(script.asked[0].language, row.asked) << row.name;
    }
}

// Compares with literal values on purpose: the language test compares with `decodingOptions`
// itself and would not notice a changed setting.
TEST_F(WhisperEngineTest, DecodingOptionsAreTheFixedSettings) {
    const auto options = speech::decodingOptions(std::nullopt);
    EXPECT_EQ(options.temperature, 0);
    EXPECT_FLOAT_EQ(options.temperatureIncrement, 0.2f);
    EXPECT_EQ(options.fallbackCount, 5);
    EXPECT_EQ(options.sampleLength, 224);
    EXPECT_EQ(options.topK, 5);
    EXPECT_TRUE(options.wordTimestamps);
    EXPECT_FALSE(options.suppressBlank);
    EXPECT_FLOAT_EQ(options.compressionRatioThreshold, 2.4f);
    EXPECT_FLOAT_EQ(options.logProbThreshold, -1.0f);
    EXPECT_FLOAT_EQ(options.firstTokenLogProbThreshold, -1.5f);
    EXPECT_FLOAT_EQ(options.noSpeechThreshold, 0.6f);
}

TEST_F(WhisperEngineTest, WordsOfEveryResultAndSegmentInOrder) {
    // The empty segment in the middle must neither end the walk nor add a word, and the second
    // result follows the first although its language differs. The leading blanks are gone from the
    // expected texts.
    script.results = std::vector{
        result("en", {{{" one", 0.1, 0.3}, {" two", 0.3, 0.5}}, {}, {{" three", 0.6, 0.8}}}),
        result("de", {{{" four", 1.0, 1.2}}}),
    };
    const auto response = transcribe();
    std::vector<std::string> words;
    for (const auto& word : response.words) {
        if (word.kind == WordKind::word) words.push_back(word.text);
    }
    EXPECT_EQ(words, (std::vector<std::string>{"one", "two", "three", "four"}));
    // The length of the audio, 40000 samples at 16000 a second, and not the end of the last word
    // at 1.2 s.
    EXPECT_EQ(response.audioDurationSecs, 2.5);
}

TEST_F(WhisperEngineTest, TurnsWithoutSpeakersAreDroppedAndSharedTurnsGoToTheFirst) {
    // Word "a" has its middle at 0.25 s, inside the turn that nobody speaks. With that turn
    // dropped, the one from 0.6 s is nearer than the one from 1.0 s, so "a" goes to diariser
    // speaker 7. Speaker 7 then becomes speaker_0 and 3 becomes speaker_1: the numbers do not
    // follow the diariser's own order.
    script.results = std::vector{result("en", {{{" a", 0.1, 0.4}, {" b", 1.1, 1.4}, {" c", 2.1, 2.4}}})};
    script.segments = std::vector<DiarisedSegment>{
        {0.0, 0.5, {}},      // nobody: the word falls to the nearest turn instead
        {1.0, 1.5, {7, 3}},  // both: the first
        {2.0, 2.5, {3}},
        {0.6, 0.9, {7}},
    };
    // Must exist before the call, whose summary line it catches.
    test::LogCapture log;
    const auto response = transcribe();
    std::vector<std::string> speakers;
    for (const auto& word : response.words) {
        if (word.kind == WordKind::word) speakers.push_back(word.speakerID.value_or(""));
    }
    EXPECT_EQ(speakers, (std::vector<std::string>{"speaker_0", "speaker_0", "speaker_1"}));
    // Distinct speakers, not turns; whole seconds of audio, truncated.
    EXPECT_EQ(
        log.lines("speech"),
        std::vector<std::string>{"transcribed on this computer: model tiny, 2 s of audio, 3 words, 2 speakers, 0 s"});
}

// Each step puts back what the one before it broke, so that a single cause is left. The second
// step also shows that the speaker models run even when the recogniser found no words.
TEST_F(WhisperEngineTest, LibraryFailuresAreClassified) {
    script.results = std::nullopt;
    EXPECT_EQ(failure(), failed(SpeechError::Class::transient, "transcription_failed", "the speech model failed"));
    script.results = std::vector<RecognitionResult>{};
    script.segments = std::nullopt;
    EXPECT_EQ(failure(), failed(SpeechError::Class::transient, "diarization_failed", "the speaker models failed"));
    script.segments = std::vector<DiarisedSegment>{};
    script.recogniserLoads = false;
    EXPECT_EQ(failure(), SpeechError::cannotLoad());
    script.recogniserLoads = true;
    script.diariserLoads = false;
    EXPECT_EQ(failure(), SpeechError::cannotLoad());
}

TEST_F(WhisperEngineTest, CancellingDuringRecognitionIsTheCancellationNeverAFailure) {
    std::stop_source stop;
    script.stopDuringRecognition = &stop;
    EXPECT_THROW(transcribe(std::nullopt, stop.get_token()), Cancelled);
    // The diariser is made only after recognition has ended, so a cancel during recognition spares
    // loading it.
    EXPECT_EQ(script.diarisersMade, 0);

    std::stop_source already;
    already.request_stop();
    // Without this the script would still point at the first stop source; now the token passed in
    // is the only cause.
    script.stopDuringRecognition = nullptr;
    EXPECT_THROW(transcribe(std::nullopt, already.get_token()), Cancelled);
    // The one recogniser is from the first call above; the second call adds none.
    EXPECT_EQ(script.recognisersMade, 1) << "cancelled after loading the audio, before recognising";
}

TEST_F(WhisperEngineTest, AudioThatIsNotAudioIsRejected) {
    test::writeFile(audio, "not audio at all, just text");
    EXPECT_EQ(failure(), failed(SpeechError::Class::rejected, "audio_unreadable", "the audio cannot be decoded"));
    // The audio is decoded before any model is loaded, so a bad file costs no loading time.
    EXPECT_EQ(script.recognisersMade, 0);
}

// Preparing makes both libraries' objects, which is where a load fails, but asks the recogniser
// nothing.
TEST_F(WhisperEngineTest, PrepareLoadsBothOnceAndNothingElse) {
    engine().prepare("tiny", {});
    EXPECT_EQ(script.recognisersMade, 1);
    EXPECT_EQ(script.diarisersMade, 1);
    EXPECT_TRUE(script.asked.empty());
    script.diariserLoads = false;
    EXPECT_EQ(test::thrown<SpeechError>([&] { engine().prepare("tiny", {}); }), SpeechError::cannotLoad());
}

TEST_F(WhisperEngineTest, UploadsNowhereAndReportsNoProgress) {
    EXPECT_FALSE(engine().hostedProvider());
    // A word makes this a complete, successful run, so the zero below is not due to an early end.
    script.results = std::vector{result("en", {{{" word", 0.1, 0.4}}})};
    transcribe();
    EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace ruvel
