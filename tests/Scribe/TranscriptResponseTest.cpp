/*
 * Checks parseTranscript, which turns the JSON bytes of a transcript answer into a
 * TranscriptResponse or throws a ScribeError. Successful reads are mostly compared as whole
 * structs, so a field filled by mistake fails a case just as a wrong value does. Failing reads go
 * through test::thrown, whose result is tested before it is dereferenced, and the error's text
 * must then name both the kind of fault and the path of the key. The later cases settle which of
 * several equal keys is read and which of several faults is reported.
 */
#include <gtest/gtest.h>

#include "Scribe/ScribeError.h"
#include "Scribe/TranscriptResponse.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

TEST(ParseTranscript, ReadsAnElevenLabsAnswer) {
    // The js delimiter is needed because "(laughs)" holds a closing parenthesis followed by a
    // quote, which would end a plain raw string. The keys "characters" and "additional_formats"
    // have no counterpart in the expected struct and must not disturb the read.
    const std::string bytes = R"js({
      "language_code": "ces", "language_probability": 0.98, "text": "Ahoj světe",
      "words": [
        {"text": "Ahoj", "type": "word", "logprob": -0.25, "start": 0, "end": 0.5, "speaker_id": "speaker_0",
         "characters": [{"text": "A", "start": 0, "end": 0.1}]},
        {"text": " ", "type": "spacing", "start": 0.5, "end": 0.6, "speaker_id": "speaker_0"},
        {"text": "(laughs)", "type": "audio_event", "start": 0.6, "end": 1.2},
        {"text": "světe", "type": "word", "start": 1.25, "end": 2, "speaker_id": null}
      ],
      "transcription_id": "tr_1", "audio_duration_secs": 2.5, "additional_formats": null
    })js";
    TranscriptResponse expected;
    expected.languageCode = "ces";
    expected.languageProbability = 0.98;
    expected.text = "Ahoj světe";
    // An absent key and a null one both read as nullopt: "(laughs)" has no speaker_id, "světe" has
    // a null one, and both expect no speaker.
    expected.words = {
        {"Ahoj", WordKind::word, -0.25, 0.0, 0.5, "speaker_0"},
        {" ", WordKind::spacing, std::nullopt, 0.5, 0.6, "speaker_0"},
        {"(laughs)", WordKind::audioEvent, std::nullopt, 0.6, 1.2, std::nullopt},
        {"světe", WordKind::word, std::nullopt, 1.25, 2.0, std::nullopt},
    };
    expected.transcriptionID = "tr_1";
    expected.audioDurationSecs = 2.5;
    EXPECT_EQ(parseTranscript(bytes), expected);
}

// Each expected value starts from a default TranscriptResponse and names only what differs. The
// first case shows that "words" alone makes a complete answer, even when its array is empty.
TEST(ParseTranscript, ReadingRules) {
    struct Case {
        const char* name;
        std::string bytes;
        TranscriptResponse expected;
    };
    // In the number case 3 becomes 3.0, 1e2 becomes 100.0 and -1E-3 becomes -0.001. The duration
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds, so it reads
    // correctly only as a double. In the last case the "words" inside "x" must not be taken for
    // the top-level one.
    const Case cases[] = {
        {"only words", R"({"words":[]})", {}},
        {"optional top-level fields null",
         R"({"language_code":null,"language_probability":null,"text":"",
          "words":[],"transcription_id":null,"audio_duration_secs":null})",
         {}},
        {"type in another case is other",
         R"({"words":[{"text":"a","type":"Word"}]})",
         {.words = {{"a", WordKind::other}}}},
        {"unknown type is other",
         R"({"words":[{"text":"a","type":"punctuation"},{"text":"b","type":""}]})",
         {.words = {{"a", WordKind::other}, {"b", WordKind::other}}}},
        {"nulls and missing times",
         R"({"words":[{"text":"a","type":"word","logprob":null,"start":null,
          "speaker_id":null}]})",
         {.words = {{"a", WordKind::word}}}},
        {"any JSON number is a double",
         R"({"words":[{"text":"a","type":"word","start":3,"end":1e2,
          "logprob":-1E-3}],"audio_duration_secs":18446744073709551616})",
         {.words = {{"a", WordKind::word, -0.001, 3.0, 100.0}}, .audioDurationSecs = 18446744073709551616.0}},
        {"unknown keys at every level",
         R"({"x":{"words":1},"words":[{"text":"a","type":"word","y":[null]}]})",
         {.words = {{"a", WordKind::word}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseTranscript(c.bytes), c.expected) << c.name;
}

// A missing key is reported at the object that lacks it, as in "missing field `text` at
// `words[0]`", while a bad value is reported at its own path, `words[0].text`. Faults of the
// top-level value carry no path.
TEST(ParseTranscript, FailuresNameTheKey) {
    struct Case {
        std::string bytes;
        const char* message;
    };
    // Null has its own wording, apart from a wrong type. The top-level "text" may be left out, yet
    // an explicit null there is an error, unlike the nullable fields such as "language_code".
    const Case cases[] = {
        {"", "invalid JSON"},
        {"not json", "invalid JSON"},
        {R"({"words":[]} trailing)", "invalid JSON"},
        {"[]", "invalid type, expected Object"},
        {"null", "invalid null, expected Object"},
        {"{}", "missing field `words`"},
        {R"({"text":null,"words":[]})", "invalid null, expected String at `text`"},
        {R"({"text":1,"words":[]})", "invalid type, expected String at `text`"},
        {R"({"words":null})", "invalid null, expected Array at `words`"},
        {R"({"words":{}})", "invalid type, expected Array at `words`"},
        {R"({"words":[1]})", "invalid type, expected Object at `words[0]`"},
        {R"({"words":[{"text":"a","type":"word"},null]})", "invalid null, expected Object at `words[1]`"},
        {R"({"words":[{"type":"word"}]})", "missing field `text` at `words[0]`"},
        {R"({"words":[{"text":"a"}]})", "missing field `type` at `words[0]`"},
        {R"({"words":[{"text":null,"type":"word"}]})", "invalid null, expected String at `words[0].text`"},
        {R"({"words":[{"text":"a","type":3}]})", "invalid type, expected String at `words[0].type`"},
        {R"({"words":[{"text":"a","type":null}]})", "invalid null, expected String at `words[0].type`"},
        {R"({"words":[{"text":"a","type":"word","start":"1"}]})", "invalid type, expected Double at `words[0].start`"},
        {R"({"words":[{"text":"a","type":"word","end":true}]})", "invalid type, expected Double at `words[0].end`"},
        {R"({"words":[{"text":"a","type":"word","logprob":[]}]})",
         "invalid type, expected Double at `words[0].logprob`"},
        {R"({"words":[{"text":"a","type":"word","speaker_id":3}]})",
         "invalid type, expected String at `words[0].speaker_id`"},
        {R"({"language_code":5,"words":[]})", "invalid type, expected String at `language_code`"},
        {R"({"language_probability":"high","words":[]})", "invalid type, expected Double at `language_probability`"},
        {R"({"words":[],"transcription_id":7})", "invalid type, expected String at `transcription_id`"},
        {R"({"words":[],"audio_duration_secs":"2"})", "invalid type, expected Double at `audio_duration_secs`"},
    };
    for (const auto& c : cases) {
        auto error = test::thrown<ScribeError>([&] { parseTranscript(c.bytes); });
        // ASSERT_TRUE leaves the whole test when nothing was thrown, so the dereference below
        // never meets an empty result; the remaining cases are then not run.
        ASSERT_TRUE(error) << c.bytes;
        EXPECT_EQ(*error, ScribeError::parse("transcript", c.message, std::nullopt)) << c.bytes;
        // With no request id passed in, the description ends right after the message.
        EXPECT_EQ(error->description(), std::string("unexpected transcript response from ElevenLabs: ") + c.message);
    }
}

// Of a key given twice the last value is read, at the top and in each word;
// of several faults, the first in reading order is reported.
TEST(ParseTranscript, RepeatedKeysAndTheFirstFault) {
    // The early "text":null and "text":1 would be faults if they were judged, but a later value
    // replaces them first. The second "words" array replaces the empty one, and a later null
    // clears an earlier value, as with "speaker_id" and "language_code".
    const TranscriptResponse read = parseTranscript(
        R"({"text":null,"words":[],"text":"kept","words":[{"type":"word","text":1,"text":"a","start":null,)"
        R"("start":2,"speaker_id":"s","speaker_id":null,"type":"spacing"}],"language_code":"x","language_code":null})");
    EXPECT_EQ(read.text, "kept");
    EXPECT_EQ(read.languageCode, std::nullopt);
    ASSERT_EQ(read.words.size(), 1u);
    EXPECT_EQ(read.words[0], (Word{"a", WordKind::spacing, std::nullopt, 2.0, std::nullopt, std::nullopt}));

    // Reading order is the reader's own, not that of the keys in the JSON: "text" comes before
    // "type", "logprob" before the times and the speaker, "language_code" before "words", and
    // "words" before "audio_duration_secs". The last two cases show that a good value does not
    // excuse a bad one repeated after it.
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {R"({"words":[{"type":2,"text":1}]})", "invalid type, expected String at `words[0].text`"},
        {R"({"words":[{"speaker_id":1,"end":"x","start":"y","logprob":"z","type":"word","text":"a"}]})",
         "invalid type, expected Double at `words[0].logprob`"},
        {R"({"words":[{"text":"a","type":"word"},{"text":"b"}],"language_code":1})",
         "invalid type, expected String at `language_code`"},
        {R"({"audio_duration_secs":"x","words":[{"text":"a"}]})", "missing field `type` at `words[0]`"},
        {R"({"words":[{"text":"a","type":"word","text":null}]})", "invalid null, expected String at `words[0].text`"},
        {R"({"words":[],"words":null})", "invalid null, expected Array at `words`"},
    };
    for (const auto& c : cases) {
        auto error = test::thrown<ScribeError>([&] { parseTranscript(c.bytes); });
        ASSERT_TRUE(error) << c.bytes;
        EXPECT_EQ(error->message(), c.message) << c.bytes;
    }
}

TEST(ParseTranscript, RequestIDEndsTheText) {
    // The word lacks its "type", and the id given as the second argument must reach both
    // requestID() and the end of the description.
    auto error = test::thrown<ScribeError>([] { parseTranscript(R"({"words":[{"text":"a"}]})", "req_42"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->requestID(), "req_42");
    EXPECT_EQ(error->code(), "unexpected_response");
    EXPECT_EQ(error->description(),
              "unexpected transcript response from ElevenLabs: missing field `type` at `words[0]` (request id req_42)");
}

// Hostile input: deep nesting and a long run of words end in an error or a
// result, never in a crash.
TEST(ParseTranscript, DeepNestingFailsCleanly) {
    const std::size_t depth = 100000;
    // The brackets balance, so this is valid JSON, and the expected fault is the type of
    // `words[0]`, an array where an object belongs, rather than "invalid JSON". Reading must
    // therefore get through all 100000 levels before the types are judged.
    std::string bytes = R"({"words":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    auto error = test::thrown<ScribeError>([&] { parseTranscript(bytes); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "invalid type, expected Object at `words[0]`");
}

}  // namespace
}  // namespace ruvel
