/*
 * Covers what the speech engines share: how settings become a TranscribeRequest, how a
 * RawTranscript parses and compares, and which defaults the SpeechEngine base class supplies. None
 * of it uses a network or reads an audio file.
 */
#include <gtest/gtest.h>

#include "Speech/SpeechEngine.h"
#include "Speech/SpeechError.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using P = ModelProvider;
using std::nullopt;
using test::thrown;

// Fills in both model names, key terms and the speaker library for all engines, so the tests can
// see which of them a request leaves out.
TranscriptionSettings settings(P engine, std::optional<std::string> language) {
    TranscriptionSettings s;
    s.engine = engine;
    s.model = "hosted-model";
    s.localModel = "small";
    s.language = std::move(language);
    s.keyterms = {"Ruvel", "Plaud"};
    s.useSpeakerLibrary = true;
    return s;
}

// The local engine takes localModel and gets neither key terms nor the speaker library, even
// though the settings have both. The hosted ones take model and keep everything. The language is
// passed on as written: "ces" stays "ces".
TEST(TranscribeRequest, FromSettings) {
    struct Row {
        P engine;
        std::optional<std::string> language;
        TranscribeRequest expected;
    };
    const std::vector<std::string> terms{"Ruvel", "Plaud"};
    for (const Row& row : {
             Row{P::local, "cs", {"small", "cs", {}, false}},
             Row{P::local, nullopt, {"small", nullopt, {}, false}},
             Row{P::elevenlabs, "zh", {"hosted-model", "zh", terms, true}},
             Row{P::openai, nullopt, {"hosted-model", nullopt, terms, true}},
             Row{P::openrouter, "ces", {"hosted-model", "ces", terms, true}},
         }) {
        EXPECT_EQ(TranscribeRequest::fromSettings(settings(row.engine, row.language)), row.expected)
            << rawValue(row.engine);
    }
}

TEST(RawTranscript, ParsesWithItsOwnRequestID) {
    const RawTranscript good{R"({"words":[{"text":"hi","type":"word","speaker_id":"speaker_0"}]})", "req_1"};
    TranscriptResponse response = good.parse();
    // A missing text member reads as empty, whereas the null text below makes the whole body
    // unreadable.
    EXPECT_EQ(response.text, "");
    ASSERT_EQ(response.words.size(), 1u);
    EXPECT_EQ(response.words[0].speakerID, "speaker_0");

    // An unreadable body becomes a transient speech failure naming the request.
    const RawTranscript bad{R"({"text":null,"words":[]})", "req_2"};
    auto error = thrown<ScribeError>([&] { bad.parse(); });
    ASSERT_TRUE(error);
    SpeechError converted(*error);
    ASSERT_TRUE(converted.failure());
    EXPECT_EQ(converted.failure()->errorClass, SpeechErrorClass::transient);
    EXPECT_EQ(converted.failure()->code, "unexpected_response");
    EXPECT_EQ(converted.failure()->requestID, "req_2");
    EXPECT_EQ(converted.failure()->status, nullopt);
    // Finding the prefix at position 0 leaves the parser's reason after it open.
    EXPECT_EQ(converted.description().rfind("unexpected transcript response from ElevenLabs: ", 0), 0u);
    EXPECT_NE(converted.description().find("(request id req_2)"), std::string::npos);

    EXPECT_EQ((RawTranscript{"{}", nullopt}), (RawTranscript{"{}", nullopt}));
    // Equal bodies with different request IDs are different transcripts.
    EXPECT_NE((RawTranscript{"{}", nullopt}), (RawTranscript{"{}", "r"}));
}

// The smallest engine: what an implementation does not say is the default.
class FixedEngine : public SpeechEngine {
public:
    // Returns the model as the body, which lets the test see that the request arrived. The path is
    // ignored, so it need not exist.
    RawTranscript transcribe(const std::filesystem::path&, const TranscribeRequest& request, const ProgressReporter&,
                             std::stop_token) const override {
        return {request.model, nullopt};
    }
};

TEST(SpeechEngine, Defaults) {
    const FixedEngine engine;
    // Calls go through the base type, as a caller that knows only the interface would make them.
    const SpeechEngine& any = engine;
    EXPECT_EQ(any.hostedProvider(), nullopt);
    EXPECT_NO_THROW(any.prepare("large-v3", {}));
    EXPECT_EQ(any.transcribe("/nowhere.ogg", {"m", nullopt, {}, false}, ProgressReporter::none(), {}).body, "m");
}

}  // namespace
}  // namespace ruvel
