/*
 * Checks LocalTranscript, which writes recognised speech in the JSON layout that parseTranscript
 * reads. Recognised words first get a voice from the speaker segments through spokenWords; body
 * then writes the words, puts spacing items between them and numbers the voices afresh. A few
 * cases compare exact bytes, while most read the bytes back through parseTranscript and compare
 * the items. The last cases check the language lookups against a table held in the test itself.
 */
#include <gtest/gtest.h>

#include "Scribe/TranscriptResponse.h"
#include "Speech/LocalTranscript.h"

namespace ruvel {
namespace {

using std::nullopt;

// Builds a word item as the reader gives it back. The log probability is absent because body
// writes none, and the speaker is the number given in order of first appearance, not the voice
// that went in.
Word word(std::string text, double start, double end, int speaker) {
    return {std::move(text), WordKind::word, nullopt, start, end, "speaker_" + std::to_string(speaker)};
}
// Builds the item expected between two words: one space, whatever white space the input had, under
// the speaker of the word before it.
Word spacing(double start, double end, int speaker) {
    return {" ", WordKind::spacing, nullopt, start, end, "speaker_" + std::to_string(speaker)};
}
// Builds input for body. The voice is an arbitrary label here; only its equality with other voices
// and the order of appearance show in the output.
SpokenWord spoken(std::string text, double start, double end, std::int64_t voice = 0) {
    return {{std::move(text), start, end}, voice};
}

TEST(LocalTranscript, WritesTheCompactLayoutByteForByte) {
    const std::vector<RecognizedWord> words{{" Hello", 0.0, 0.5}, {",", 0.5, 0.62}, {" world", 0.8, 1.25}};
    // The comma overlaps the first segment by 0.1 and the second by 0.02, so it stays with voice
    // 7. Voice 7 is met first and becomes speaker_0, and voice 3 becomes speaker_1.
    const std::vector<SpeakerSegment> segments{{7, 0.0, 0.6}, {3, 0.6, 2.0}};
    // The comparison fixes the order of the keys, the absence of white space and the ".0" on whole
    // numbers. The comma has no leading space in the input, so no spacing item precedes it, while
    // the gap before "world" runs from 0.62 to 0.8.
    EXPECT_EQ(LocalTranscript::body(words, segments, "EN", 2.0),
              R"({"language_code":"eng","text":"Hello, world","audio_duration_secs":2.0,"words":[)"
              R"({"text":"Hello","type":"word","start":0.0,"end":0.5,"speaker_id":"speaker_0"},)"
              R"({"text":",","type":"word","start":0.5,"end":0.62,"speaker_id":"speaker_0"},)"
              R"({"text":" ","type":"spacing","start":0.62,"end":0.8,"speaker_id":"speaker_0"},)"
              R"({"text":"world","type":"word","start":0.8,"end":1.25,"speaker_id":"speaker_1"}]})");
}

TEST(LocalTranscript, ReadsBackThroughTheTranscriptReader) {
    // The leading spaces of the recogniser's texts decide where spacing goes, and "!" has none, so
    // it follows "den" directly.
    const std::vector<SpokenWord> words{spoken(" Dobrý", 0.25, 0.75, 4), spoken(" den", 0.9, 1.3, 9),
                                        spoken("!", 1.3, 1.4, 9)};
    const std::string bytes = LocalTranscript::body(words, std::string("ces"), 1.5);
    TranscriptResponse expected;
    expected.languageCode = "ces";
    expected.text = "Dobrý den!";
    expected.audioDurationSecs = 1.5;
    // Voices 4 and 9 come back as speakers 0 and 1, and the gap from 0.75 to 0.9 belongs to
    // speaker 0, who spoke before it.
    expected.words = {word("Dobrý", 0.25, 0.75, 0), spacing(0.75, 0.9, 0), word("den", 0.9, 1.3, 1),
                      word("!", 1.3, 1.4, 1)};
    EXPECT_EQ(parseTranscript(bytes), expected);
}

// Each case goes through body and back through parseTranscript, so the output must also be JSON
// the reader accepts.
TEST(LocalTranscript, Writing) {
    struct Case {
        const char* name;
        std::vector<SpokenWord> words;
        // The upper bound for the times of all items; zero or less squeezes them all to 0.
        double duration;
        // Equals the texts of the expected items run together, spacing included, so text and items
        // cannot drift apart.
        std::string text;
        std::vector<Word> expected;
    };
    // Spacing depends on leading white space, not on a pause: " b" starting at 1 after an end at 1
    // still gets an item of zero length, while "d " joins "c" as "cd". Of the blank words, voice 8
    // takes no number, so voice 9 becomes speaker 1, and the gap before "b" starts at 1, not at 5
    // or 6. In the clamping case 9.5 to 12 becomes 9.5 to 10, and 4 to 3 becomes 4 to 4, because
    // an end is raised to its start.
    const Case cases[] = {
        {"no words", {}, 12.5, "", {}},
        {"voices are numbered in order of first appearance",
         {spoken(" a", 0, 1, 5), spoken(" b", 1, 2, 2), spoken(" c", 2, 3, 5), spoken(" d", 3, 4, 7)},
         10,
         "a b c d",
         {word("a", 0, 1, 0), spacing(1, 1, 0), word("b", 1, 2, 1), spacing(2, 2, 1), word("c", 2, 3, 0),
          spacing(3, 3, 0), word("d", 3, 4, 2)}},
        {"a word without leading white space joins the previous one; the gap carries its speaker",
         {spoken(" one", 0, 1, 1), spoken(",", 1, 1.5, 2), spoken(" two", 2, 3, 1)},
         10,
         "one, two",
         {word("one", 0, 1, 0), word(",", 1, 1.5, 1), spacing(1.5, 2, 1), word("two", 2, 3, 0)}},
        {"a gap runs from the previous end, with zero length when the word starts earlier",
         {spoken(" one", 0, 2, 0), spoken(" two", 1.5, 3, 0)},
         10,
         "one two",
         {word("one", 0, 2, 0), spacing(2, 2, 0), word("two", 1.5, 3, 0)}},
        {"the first word gets no spacing before it",
         {spoken("\n  first", 0.5, 1, 0)},
         10,
         "first",
         {word("first", 0.5, 1, 0)}},
        {"blank words vanish without moving the previous end or numbering a voice",
         {spoken(" a", 0, 1, 3), spoken("  ", 1, 5, 8), spoken("\u00A0\u2003", 1, 6, 8), spoken(" b", 2, 3, 9)},
         10,
         "a b",
         {word("a", 0, 1, 0), spacing(1, 2, 0), word("b", 2, 3, 1)}},
        {"any white space counts as leading, and is trimmed at both ends",
         {spoken("a", 0, 1), spoken("\tb\n", 1, 2), spoken("\u3000c", 2, 3), spoken("d ", 3, 4)},
         10,
         "a b cd",
         {word("a", 0, 1, 0), spacing(1, 1, 0), word("b", 1, 2, 0), spacing(2, 2, 0), word("c", 2, 3, 0),
          word("d", 3, 4, 0)}},
        {"times are clamped into the audio",
         {spoken(" late", 9.5, 12, 0), spoken(" early", -0.2, 0.3, 0), spoken(" back", 4, 3, 0)},
         10,
         "late early back",
         {word("late", 9.5, 10, 0), spacing(10, 10, 0), word("early", 0, 0.3, 0), spacing(0.3, 4, 0),
          word("back", 4, 4, 0)}},
        {"a duration of 0 makes every time 0",
         {spoken(" a", 1, 2, 0), spoken(" b", 3, 4, 0)},
         0,
         "a b",
         {word("a", 0, 0, 0), spacing(0, 0, 0), word("b", 0, 0, 0)}},
        {"a negative duration likewise", {spoken(" a", 1, 2, 0)}, -3, "a", {word("a", 0, 0, 0)}},
    };
    for (const Case& c : cases) {
        const TranscriptResponse read = parseTranscript(LocalTranscript::body(c.words, nullopt, c.duration));
        EXPECT_EQ(read.text, c.text) << c.name;
        EXPECT_EQ(read.words, c.expected) << c.name;
        // The duration is written as given, never clamped.
        EXPECT_EQ(read.audioDurationSecs, c.duration) << c.name;
        EXPECT_EQ(read.languageCode, nullopt) << c.name;
    }
}

TEST(LocalTranscript, LanguageKey) {
    // Left out when absent; stored as given otherwise.
    EXPECT_EQ(LocalTranscript::body({}, nullopt, 0), R"({"text":"","audio_duration_secs":0.0,"words":[]})");
    // This form of body takes words that already have a voice and stores the language untouched;
    // the form that takes segments would turn "EN" into "eng".
    EXPECT_EQ(LocalTranscript::body(std::vector<SpokenWord>{}, std::string("EN"), 0),
              R"({"language_code":"EN","text":"","audio_duration_secs":0.0,"words":[]})");
    // From recognised words the language is always stored, as an ISO 639-3
    // code where the table knows it, else as given, even empty.
    EXPECT_EQ(LocalTranscript::body({}, {}, "", 3),
              R"({"language_code":"","text":"","audio_duration_secs":3.0,"words":[]})");
    // A known code is translated, here "zh" to "cmn", while an unknown one keeps its exact
    // spelling, capitals included.
    EXPECT_EQ(parseTranscript(LocalTranscript::body({}, {}, "zh", 3)).languageCode, "cmn");
    EXPECT_EQ(parseTranscript(LocalTranscript::body({}, {}, "Klingon", 3)).languageCode, "Klingon");
}

// The rule under test has two steps: the segment with the most overlap wins, and only when no
// segment overlaps does the smallest distance count. A tie at either step goes to the segment
// listed first, not to the one that starts first.
TEST(LocalTranscript, SpeakerAssignment) {
    struct Case {
        const char* name;
        RecognizedWord word;
        std::vector<SpeakerSegment> segments;
        // Limits the word's times before matching but not those of the segments. With 10, a word
        // from 12 to 13 is matched as the point 10 and takes the segment ending there, although
        // another segment fits its own times exactly.
        double duration;
        // The label of the chosen segment, still unnumbered at this stage, or 0 when there are no
        // segments.
        std::int64_t voice;
    };
    // For the nearest segment, the word from 2 to 2.2 is 1 away from the first and 0.3 from the
    // second. For overlap against nearness, the word from 2 to 3 touches the first segment with no
    // overlap, shares 0.1 with the second and 0.05 with the third. The segments before 0 lie 2.5
    // and 1.5 away from the word at 0.5; clamped to 0 they would tie, and the first would win.
    const Case cases[] = {
        {"no segments", {" a", 1, 2}, {}, 10, 0},
        {"one segment, however far", {" a", 1, 2}, {{4, 8, 9}}, 10, 4},
        {"most overlap wins", {" a", 0.9, 1.9}, {{1, 0, 1}, {2, 0.8, 2}}, 10, 2},
        {"equal overlap keeps the earlier segment", {" a", 0.5, 1.5}, {{1, 0, 1}, {2, 1, 2}}, 10, 1},
        {"touching both without overlap keeps the earlier", {" a", 1, 2}, {{1, 0, 1}, {2, 2, 3}}, 10, 1},
        {"... in list order", {" a", 1, 2}, {{2, 2, 3}, {1, 0, 1}}, 10, 2},
        {"exactly halfway keeps the earlier", {" a", 2, 2}, {{1, 0, 1}, {2, 3, 4}}, 10, 1},
        {"without overlap the nearest wins", {" a", 2, 2.2}, {{1, 0, 1}, {2, 2.5, 3}}, 10, 2},
        {"some overlap beats any nearness", {" a", 2, 3}, {{1, 3, 3}, {2, 2.9, 5}, {3, 0, 2.05}}, 10, 2},
        {"a word past the end is matched at the end", {" a", 12, 13}, {{1, 9, 10}, {2, 12, 13}}, 10, 1},
        {"a word before 0 is matched from 0", {" a", -1, 0.5}, {{1, -1, 0}, {2, 0, 0.5}}, 10, 2},
        {"segments keep their own times", {" a", 0.5, 1}, {{1, -3, -2}, {2, -2.5, -1}}, 10, 2},
        {"a duration of 0 matches every word at 0", {" a", 2.1, 2.9}, {{1, 0, 1}, {2, 2, 3}}, 0, 1},
    };
    for (const Case& c : cases) {
        const auto spoken = LocalTranscript::spokenWords({c.word}, c.segments, c.duration);
        // Must hold before the first element is read below.
        ASSERT_EQ(spoken.size(), 1u) << c.name;
        EXPECT_EQ(spoken[0].voice, c.voice) << c.name;
        // The clamping serves the matching only.
        EXPECT_EQ(spoken[0].word, c.word) << c.name;
    }
}

TEST(LocalTranscript, WordsMeetTheirOwnSegments) {
    const std::vector<RecognizedWord> words{
        {" ahoj", 0.1, 0.4}, {" jak", 1.1, 1.3}, {" se", 1.3, 1.5}, {" máš", 2.2, 2.6}};
    // Voice 5 returns in the third segment, so the last word must get speaker_0 again rather than
    // a new number.
    const std::vector<SpeakerSegment> segments{{5, 0, 1}, {2, 1, 2}, {5, 2, 3}};
    const TranscriptResponse read = parseTranscript(LocalTranscript::body(words, segments, "cs", 3));
    EXPECT_EQ(read.languageCode, "ces");
    std::vector<std::string> speakers;
    for (const Word& w : read.words) {
        // Spacing items are skipped because they only repeat the speaker of the word before them.
        if (w.kind == WordKind::word) speakers.push_back(*w.speakerID);
    }
    EXPECT_EQ(speakers, (std::vector<std::string>{"speaker_0", "speaker_1", "speaker_1", "speaker_0"}));
}

// Works byte by byte, which suffices for the ASCII names and codes below. The cast to unsigned
// char is needed because std::toupper is undefined for negative values, which a plain char can
// hold.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Sends each row through every lookup and in both directions, with the codes and names also in
// capitals, since the lookups ignore case.
TEST(LanguageCodes, EveryRowOfTheTables) {
    struct Row {
        const char* name;
        // The short code the recogniser uses; it has two letters except for "haw" and "yue", which
        // have no shorter form.
        const char* code;
        // The code stored in transcripts. For Chinese this is "cmn", not "zho".
        const char* iso3;
    };
    const Row rows[] = {
        {"afrikaans", "af", "afr"},      {"amharic", "am", "amh"},     {"arabic", "ar", "ara"},
        {"assamese", "as", "asm"},       {"azerbaijani", "az", "aze"}, {"bashkir", "ba", "bak"},
        {"belarusian", "be", "bel"},     {"bulgarian", "bg", "bul"},   {"bengali", "bn", "ben"},
        {"tibetan", "bo", "bod"},        {"breton", "br", "bre"},      {"bosnian", "bs", "bos"},
        {"catalan", "ca", "cat"},        {"czech", "cs", "ces"},       {"welsh", "cy", "cym"},
        {"danish", "da", "dan"},         {"german", "de", "deu"},      {"greek", "el", "ell"},
        {"english", "en", "eng"},        {"spanish", "es", "spa"},     {"estonian", "et", "est"},
        {"basque", "eu", "eus"},         {"persian", "fa", "fas"},     {"finnish", "fi", "fin"},
        {"faroese", "fo", "fao"},        {"french", "fr", "fra"},      {"galician", "gl", "glg"},
        {"gujarati", "gu", "guj"},       {"hausa", "ha", "hau"},       {"hawaiian", "haw", "haw"},
        {"hebrew", "he", "heb"},         {"hindi", "hi", "hin"},       {"croatian", "hr", "hrv"},
        {"haitian creole", "ht", "hat"}, {"hungarian", "hu", "hun"},   {"armenian", "hy", "hye"},
        {"indonesian", "id", "ind"},     {"icelandic", "is", "isl"},   {"italian", "it", "ita"},
        {"japanese", "ja", "jpn"},       {"javanese", "jv", "jav"},    {"georgian", "ka", "kat"},
        {"kazakh", "kk", "kaz"},         {"khmer", "km", "khm"},       {"kannada", "kn", "kan"},
        {"korean", "ko", "kor"},         {"latin", "la", "lat"},       {"luxembourgish", "lb", "ltz"},
        {"lingala", "ln", "lin"},        {"lao", "lo", "lao"},         {"lithuanian", "lt", "lit"},
        {"latvian", "lv", "lav"},        {"malagasy", "mg", "mlg"},    {"maori", "mi", "mri"},
        {"macedonian", "mk", "mkd"},     {"malayalam", "ml", "mal"},   {"mongolian", "mn", "mon"},
        {"marathi", "mr", "mar"},        {"malay", "ms", "msa"},       {"maltese", "mt", "mlt"},
        {"myanmar", "my", "mya"},        {"nepali", "ne", "nep"},      {"dutch", "nl", "nld"},
        {"nynorsk", "nn", "nno"},        {"norwegian", "no", "nor"},   {"occitan", "oc", "oci"},
        {"punjabi", "pa", "pan"},        {"polish", "pl", "pol"},      {"pashto", "ps", "pus"},
        {"portuguese", "pt", "por"},     {"romanian", "ro", "ron"},    {"russian", "ru", "rus"},
        {"sanskrit", "sa", "san"},       {"sindhi", "sd", "snd"},      {"sinhala", "si", "sin"},
        {"slovak", "sk", "slk"},         {"slovenian", "sl", "slv"},   {"shona", "sn", "sna"},
        {"somali", "so", "som"},         {"albanian", "sq", "sqi"},    {"serbian", "sr", "srp"},
        {"sundanese", "su", "sun"},      {"swedish", "sv", "swe"},     {"swahili", "sw", "swa"},
        {"tamil", "ta", "tam"},          {"telugu", "te", "tel"},      {"tajik", "tg", "tgk"},
        {"thai", "th", "tha"},           {"turkmen", "tk", "tuk"},     {"tagalog", "tl", "tgl"},
        {"turkish", "tr", "tur"},        {"tatar", "tt", "tat"},       {"ukrainian", "uk", "ukr"},
        {"urdu", "ur", "urd"},           {"uzbek", "uz", "uzb"},       {"vietnamese", "vi", "vie"},
        {"yiddish", "yi", "yid"},        {"yoruba", "yo", "yor"},      {"cantonese", "yue", "yue"},
        {"chinese", "zh", "cmn"},
    };
    // Keeps a row from being lost unnoticed; whoever adds or removes a language must change this
    // number too.
    ASSERT_EQ(std::size(rows), 100u);
    for (const Row& row : rows) {
        const std::string code = row.code;
        const std::string iso3 = row.iso3;
        EXPECT_EQ(LocalTranscript::iso639_3(code), iso3) << code;
        EXPECT_EQ(LocalTranscript::iso639_3(upper(code)), iso3) << code;
        EXPECT_EQ(LocalTranscript::iso639_3ForWhisperName(row.name), iso3) << row.name;
        EXPECT_EQ(LocalTranscript::iso639_3ForWhisperName(upper(row.name)), iso3) << row.name;
        // Only two-letter codes have an ISO 639-1 code, found from either code.
        const std::optional<std::string> twoLetter = code.size() == 2 ? std::optional(code) : nullopt;
        EXPECT_EQ(LocalTranscript::iso639_1(code), twoLetter) << code;
        EXPECT_EQ(LocalTranscript::iso639_1(upper(code)), twoLetter) << code;
        EXPECT_EQ(LocalTranscript::iso639_1(iso3), twoLetter) << iso3;
        // The recogniser gets the short code, from either code.
        EXPECT_EQ(LocalTranscript::whisperLanguage(code), code) << code;
        EXPECT_EQ(LocalTranscript::whisperLanguage(upper(code)), code) << code;
        // Javanese is the one row that does not lead back to its own short code: "jav" gives "jw",
        // although "jv" passed in directly stays "jv".
        EXPECT_EQ(LocalTranscript::whisperLanguage(iso3), iso3 == "jav" ? "jw" : code) << iso3;
    }
}

// Covers codes that differ from the table's usual pattern and input the table does not know.
TEST(LanguageCodes, OutsideAndBesideTheTables) {
    struct Case {
        const char* input;
        const char* iso3;
        // Empty for unknown input, whereas the other two lookups hand unknown input back
        // unchanged.
        std::optional<std::string> iso1;
        const char* whisper;
    };
    // "Deu" shows the difference between the lookups: iso639_3 returns it as written, because it
    // is not a short code, while the other two find German from it whatever its case. "zho"
    // matches nothing, since the table lists Chinese under "cmn", and "english" is a name, which
    // the code lookups do not take.
    const Case cases[] = {
        // The recogniser's own code for Javanese.
        {"jw", "jav", "jv", "jw"},
        {"JW", "jav", "jv", "jw"},
        {"jv", "jav", "jv", "jv"},
        {"jav", "jav", "jv", "jw"},
        {"zh", "cmn", "zh", "zh"},
        {"cmn", "cmn", "zh", "zh"},
        {"zho", "zho", nullopt, "zho"},
        {"haw", "haw", nullopt, "haw"},
        {"yue", "yue", nullopt, "yue"},
        {"Deu", "Deu", "de", "de"},
        {"english", "english", nullopt, "english"},
        {"xx", "xx", nullopt, "xx"},
        {"Klingon", "Klingon", nullopt, "Klingon"},
        {"", "", nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalTranscript::iso639_3(c.input), c.iso3) << c.input;
        EXPECT_EQ(LocalTranscript::iso639_1(c.input), c.iso1) << c.input;
        EXPECT_EQ(LocalTranscript::whisperLanguage(c.input), c.whisper) << c.input;
    }
    EXPECT_EQ(LocalTranscript::iso639_3ForWhisperName("Haitian Creole"), "hat");
    EXPECT_EQ(LocalTranscript::iso639_3ForWhisperName("chinese"), "cmn");
    EXPECT_EQ(LocalTranscript::iso639_3ForWhisperName("javanese"), "jav");
    // An unknown name gives no value instead of coming back unchanged, so a caller can tell that
    // the lookup failed. The code "en" fails as well, because this lookup takes names only.
    EXPECT_EQ(LocalTranscript::iso639_3ForWhisperName("klingon"), nullopt);
    EXPECT_EQ(LocalTranscript::iso639_3ForWhisperName("en"), nullopt);
}

}  // namespace
}  // namespace ruvel
