/*
 * Checks OpenAITranscript, which converts an OpenAI answer with timed words or speaker segments
 * into the layout that parseTranscript reads. The conversion cases run body and the reader in
 * turn, and convertedWords then checks and drops the spacing items, so the tables list only words.
 * Answers that cannot be converted must throw an OpenAITranscriptFailure whose kind tells
 * unreadable input from input without usable times. The last test looks at refusesTimes alone,
 * which judges error bodies.
 */
#include <gtest/gtest.h>

#include "Scribe/TranscriptResponse.h"
#include "Speech/OpenAITranscript.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using std::nullopt;
using FailureKind = OpenAITranscriptFailure::Kind;

// A word item as the reader gives it back: text, start, end, speaker number.
struct Item {
    std::string text;
    double start;
    double end;
    // The number after "speaker_" in the output, not the label from the answer.
    int speaker;
    // Times are compared exactly, with no tolerance.
    bool operator==(const Item&) const = default;
};

// GoogleTest finds this operator through the type's namespace and uses it to print the items when
// two lists differ.
std::ostream& operator<<(std::ostream& out, const Item& item) {
    return out << "{" << item.text << " " << item.start << "-" << item.end << " speaker_" << item.speaker << "}";
}

// The words of the converted transcript, after checking that a spacing item
// with the previous word's speaker stands between every two of them.
std::vector<Item> convertedWords(const TranscriptResponse& read) {
    std::vector<Item> items;
    for (std::size_t i = 0; i < read.words.size(); ++i) {
        const Word& w = read.words[i];
        // Words stand at even positions and spacing at odd ones, so two words give word, spacing,
        // word.
        if (i % 2 == 1) {
            EXPECT_EQ(w.kind, WordKind::spacing) << i;
            EXPECT_EQ(w.speakerID, read.words[i - 1].speakerID) << i;
            continue;
        }
        EXPECT_EQ(w.kind, WordKind::word) << i;
        // Skips the 8 characters of "speaker_" and reads the number after them. The optional
        // fields are dereferenced unchecked, which relies on body writing times and a speaker for
        // each word.
        items.push_back({w.text, *w.start, *w.end, std::stoi(w.speakerID->substr(8))});
    }
    return items;
}

TEST(OpenAITranscript, Conversion) {
    struct Case {
        const char* name;
        const char* answer;
        // The expected words without the spacing items, which convertedWords has already checked.
        std::vector<Item> words;
        std::string text;
        // The answer's own "duration" where it has one, otherwise the largest end of a word: ends
        // of 7.9 and then 3.2 give 7.9.
        double duration;
    };
    // "Hello, world." has one piece for each word, so the pieces replace the bare words; in
    // "Hello, big world." the piece "big" has no word, and the words keep their own texts. A
    // segment from 10 to 12 with four words gives each 0.5, and the double space adds no word. The
    // number 3 and the text "speaker_3" are one voice, and a blank segment uses up no speaker
    // number.
    const Case cases[] = {
        {"the text's pieces carry the punctuation",
         R"({"text":"Hello, world.","words":[{"word":"Hello","start":0,"end":0.5},{"word":"world","start":0.6,"end":1}]})",
         {{"Hello,", 0, 0.5, 0}, {"world.", 0.6, 1, 0}},
         "Hello, world.",
         1},
        {"a text that does not line up leaves the words their own texts",
         R"({"text":"Hello, big world.","words":[{"word":"Hello","start":0,"end":0.5},{"word":"world","start":0.6,"end":1}]})",
         {{"Hello", 0, 0.5, 0}, {"world", 0.6, 1, 0}},
         "Hello world",
         1},
        {"no text at all", R"({"words":[{"word":" hi ","start":1,"end":2}]})", {{"hi", 1, 2, 0}}, "hi", 2},
        {"speakers are numbered in order of first appearance",
         R"({"duration":9,"words":[{"word":"a","start":0,"end":1,"speaker":"B"},{"word":"b","start":1,"end":2,"speaker":"A"},)"
         R"({"word":"c","start":2,"end":3,"speaker":"B"}]})",
         {{"a", 0, 1, 0}, {"b", 1, 2, 1}, {"c", 2, 3, 0}},
         "a b c",
         9},
        {"a speaker label wins over the speaker",
         R"({"words":[{"word":"a","start":0,"end":1,"speaker":"A","speaker_label":"Z"},{"word":"b","start":1,"end":2,"speaker":"Z"}]})",
         {{"a", 0, 1, 0}, {"b", 1, 2, 0}},
         "a b",
         2},
        {"a speaker number and its text are one voice",
         R"({"words":[{"word":"a","start":0,"end":1,"speaker":3},{"word":"b","start":1,"end":2,"speaker":"speaker_3"},)"
         R"({"word":"c","start":2,"end":3,"speaker":4.0}]})",
         {{"a", 0, 1, 0}, {"b", 1, 2, 0}, {"c", 2, 3, 1}},
         "a b c",
         3},
        {"words without a speaker share one voice, beside named ones",
         R"({"words":[{"word":"a","start":0,"end":1},{"word":"b","start":1,"end":2,"speaker":"A"},)"
         R"({"word":"c","start":2,"end":3,"speaker":null}]})",
         {{"a", 0, 1, 0}, {"b", 1, 2, 1}, {"c", 2, 3, 0}},
         "a b c",
         3},
        {"a segment's time is shared out over its words",
         R"({"duration":12.5,"segments":[{"speaker":"A","start":10,"end":12,"text":"one two  three four"}]})",
         {{"one", 10, 10.5, 0}, {"two", 10.5, 11, 0}, {"three", 11, 11.5, 0}, {"four", 11.5, 12, 0}},
         "one two three four",
         12.5},
        {"a segment ending before its start gives words of no length",
         R"({"segments":[{"speaker":"A","start":5,"end":4,"text":"a b"}]})",
         {{"a", 5, 5, 0}, {"b", 5, 5, 0}},
         "a b",
         5},
        {"an empty segment gives no words",
         R"({"words":[],"segments":[{"speaker":"A","start":0,"end":1,"text":" "},{"speaker":"B","start":1,"end":2,"text":"hi"},)"
         R"({"speaker":"A","start":2,"end":3,"text":"yo"}]})",
         {{"hi", 1, 2, 0}, {"yo", 2, 3, 1}},
         "hi yo",
         3},
        {"timed words win over segments",
         R"({"words":[{"word":"w","start":0,"end":1}],"segments":[{"speaker":"A","start":0,"end":1,"text":"s"}]})",
         {{"w", 0, 1, 0}},
         "w",
         1},
        {"without a duration the last end counts",
         R"({"words":[{"word":"a","start":0,"end":7.9},{"word":"b","start":1,"end":3.2}]})",
         {{"a", 0, 7.9, 0}, {"b", 1, 3.2, 0}},
         "a b",
         7.9},
    };
    for (const Case& c : cases) {
        const TranscriptResponse read = parseTranscript(OpenAITranscript::body(c.answer, nullopt));
        EXPECT_EQ(convertedWords(read), c.words) << c.name;
        EXPECT_EQ(read.text, c.text) << c.name;
        EXPECT_EQ(read.audioDurationSecs, c.duration) << c.name;
    }
}

// The user's setting wins over the answer's language, even when the setting is unknown: "Klingon"
// is stored although the answer says "en".
TEST(OpenAITranscript, StoredLanguage) {
    struct Case {
        std::optional<std::string> setting;
        // Raw JSON, so a string brings its own quotes. The text "null" writes an explicit null,
        // while nullptr leaves the key out.
        const char* answerLanguage;  // a JSON value, or nothing
        std::optional<std::string> stored;
    };
    // An answer may give a name or a code, in any case. An unknown code such as "xyz" is kept, but
    // the unknown name "klingon" and an empty string store nothing.
    const Case cases[] = {
        {"EN", R"("french")", "eng"},     {"zh", nullptr, "cmn"},           {"Klingon", R"("en")", "Klingon"},
        {nullopt, R"("english")", "eng"}, {nullopt, R"("English")", "eng"}, {nullopt, R"("en")", "eng"},
        {nullopt, R"("Zh")", "cmn"},      {nullopt, R"("xyz")", "xyz"},     {nullopt, R"("klingon")", nullopt},
        {nullopt, R"("")", nullopt},      {nullopt, "null", nullopt},       {nullopt, nullptr, nullopt},
    };
    for (const Case& c : cases) {
        std::string answer = R"({"words":[{"word":"a","start":0,"end":1}])";
        if (c.answerLanguage) answer += std::string(R"(,"language":)") + c.answerLanguage;
        answer += "}";
        const std::string bytes = OpenAITranscript::body(answer, c.setting);
        EXPECT_EQ(parseTranscript(bytes).languageCode, c.stored) << answer << " " << c.setting.value_or("-");
        // No language: the key is left out, never written empty or null.
        if (!c.stored) {
            // Looks at the bytes themselves, because the reader returns nullopt for a null and for
            // a missing key alike.
            EXPECT_EQ(bytes.find("language_code"), std::string::npos);
        }
    }
}

// The kind is all that is compared, so the wording of a failure may change freely.
TEST(OpenAITranscript, Failures) {
    struct Case {
        const char* answer;
        FailureKind kind;
    };
    // A wrong type or a missing word or time makes the answer unreadable; 3.5 is no valid speaker,
    // though 4.0 is accepted as a number in the conversion cases. Missing, null and empty lists
    // all count as having no times. So does a single segment without a speaker, even when a
    // complete segment stands before it.
    const Case cases[] = {
        {"not json", FailureKind::unreadable},
        {"", FailureKind::unreadable},
        {R"([{"word":"a","start":0,"end":1}])", FailureKind::unreadable},
        {R"({"text":5,"words":[{"word":"a","start":0,"end":1}]})", FailureKind::unreadable},
        {R"({"words":[{"start":0,"end":1}]})", FailureKind::unreadable},
        {R"({"words":[{"word":"a","start":0}]})", FailureKind::unreadable},
        {R"({"words":[{"word":"a","start":"0","end":1}]})", FailureKind::unreadable},
        {R"({"words":[{"word":"a","start":0,"end":1,"speaker":3.5}]})", FailureKind::unreadable},
        {R"({"words":[{"word":"a","start":0,"end":1,"speaker":{"id":1}}]})", FailureKind::unreadable},
        {R"({"words":{"word":"a"}})", FailureKind::unreadable},
        {R"({"segments":[{"speaker":"A","start":0,"text":"a"}]})", FailureKind::unreadable},
        {R"({"duration":"long","words":[{"word":"a","start":0,"end":1}]})", FailureKind::unreadable},
        {R"({"text":"only a text"})", FailureKind::noTimes},
        {"{}", FailureKind::noTimes},
        {R"({"words":null,"segments":null})", FailureKind::noTimes},
        {R"({"words":[],"segments":[]})", FailureKind::noTimes},
        {R"({"segments":[{"speaker":"A","start":0,"end":1,"text":"a"},{"start":1,"end":2,"text":"b"}]})",
         FailureKind::noTimes},
        {R"({"segments":[{"speaker":null,"start":0,"end":1,"text":"a"}]})", FailureKind::noTimes},
    };
    for (const Case& c : cases) {
        auto failure = test::thrown<OpenAITranscriptFailure>([&] { OpenAITranscript::body(c.answer, "en"); });
        // Stops the test before the failure is dereferenced if body returned normally.
        ASSERT_TRUE(failure) << c.answer;
        EXPECT_EQ(failure->kind(), c.kind) << c.answer;
    }
}

// Tells an error about the requested answer format from other errors, such as an unknown model.
TEST(OpenAITranscript, RefusesTimes) {
    struct Case {
        const char* body;
        bool refuses;
    };
    // The parameter must match "response_format" as a whole, so "response_format_x" does not
    // count, while the message is searched for "response_format" or "verbose_json" in any case.
    // Both are looked up inside an "error" object only.
    const Case cases[] = {
        {R"({"error":{"message":"nope","param":"response_format"}})", true},
        {R"({"error":{"message":"Response_Format is not supported for this model"}})", true},
        {R"({"error":{"message":"VERBOSE_JSON is unavailable","param":"model"}})", true},
        {R"({"error":{"message":"model not found","param":"model"}})", false},
        {R"({"error":{"message":"bad","param":"response_format_x"}})", false},
        {R"({"error":{"message":null,"param":null}})", false},
        {R"({"error":{"message":7,"param":5}})", false},
        {R"({"error":"response_format"})", false},
        {R"({"message":"response_format"})", false},
        {R"(["response_format"])", false},
        {"response_format", false},
        {"", false},
    };
    // Broken JSON, an empty body and fields of the wrong type must give false; an exception here
    // would fail the test.
    for (const Case& c : cases) EXPECT_EQ(OpenAITranscript::refusesTimes(c.body), c.refuses) << c.body;
}

}  // namespace
}  // namespace ruvel
