/*
 * Checks the path from a flat list of transcribed words to readable markdown. Words are first
 * gathered into base turns by speaker id, and base turns are then grouped into displayed turns,
 * where speaker labels, cleaned texts and manual corrections come in. Base turn positions are what
 * corrections and cleaned texts refer to, so the grouping keeps them as half-open ranges even when
 * some turns disappear. Speaker numbering, time formatting and the ranking of speakers by speech
 * are checked separately, mostly as tables of named cases compared with complete results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Transcript/Transcript.h"
#include "TranscriptWords.h"

namespace ruvel {
namespace {

using test::item;
using test::response;
using test::spacing;
using test::word;
using Transcript::BaseTurn;
using Transcript::BaseTurnRange;
using Transcript::Turn;

TEST(TranscriptBaseTurns, StepsOfTheWalk) {
    struct Case {
        const char* name;
        std::vector<Word> words;
        // Each entry is speaker id, start and raw text. The start stays empty when no word of the
        // run has one, and the text keeps its outer whitespace, since trimming comes later.
        std::vector<BaseTurn> expected;
    };
    // Only words with an id that differs from the current one open a new base turn. A word without
    // an id joins the run in progress, or the first identified run if it comes earlier: "So" at
    // 0.5 before speaker_1 at 1 gives that turn the start 0.5. Spacing goes to the run already
    // open whatever its own id, which is why a space tagged speaker_1 ends the text of speaker_0.
    // An audio event neither adds text nor breaks a run, so "a", (cough), "b" becomes "ab".
    const Case cases[] = {
        {"no words", {}, {}},
        {"no speaker ids: one base turn",
         {word("Hi", {}, 1), spacing(), word("there", {}, 2)},
         {{std::nullopt, 1.0, "Hi there"}}},
        {"words without id before the first id join its turn, with their start",
         {word("So", {}, 0.5), spacing(), word("yes", "speaker_1", 1), spacing(), word("no", "speaker_2", 2)},
         {{"speaker_1", 0.5, "So yes "}, {"speaker_2", 2.0, "no"}}},
        {"leading spacing dropped, spacing at a change ends the earlier turn",
         {spacing("  "), word("a", "speaker_0"), spacing(" ", "speaker_1"), word("b", "speaker_1"), spacing("\n")},
         {{"speaker_0", std::nullopt, "a "}, {"speaker_1", std::nullopt, "b\n"}}},
        {"audio events and other items reach no text",
         {word("a", "s"), item(WordKind::audioEvent, "(laughs)", "t"), item(WordKind::other, "?", "t"), spacing(),
          word("b", "s")},
         {{"s", std::nullopt, "a b"}}},
        {"an audio event of another speaker does not split a run",
         {word("a", "speaker_0"), item(WordKind::audioEvent, "(cough)", "speaker_1"), word("b", "speaker_0")},
         {{"speaker_0", std::nullopt, "ab"}}},
        {"a word without id joins the run in progress",
         {word("a", "speaker_0", 1), word("b", {}, 2), word("c", "speaker_0", 3)},
         {{"speaker_0", 1.0, "abc"}}},
        {"start: the first present start of the run's words",
         {word("a", "speaker_0"), word("b", "speaker_0", 7), word("c", "speaker_0", 8)},
         {{"speaker_0", 7.0, "abc"}}},
        {"nothing is trimmed", {word(" a ", "x"), spacing("\t")}, {{"x", std::nullopt, " a \t"}}},
        {"the same id again after another is a new base turn",
         {word("a", "speaker_0"), word("b", "speaker_1"), word("c", "speaker_0")},
         {{"speaker_0", std::nullopt, "a"}, {"speaker_1", std::nullopt, "b"}, {"speaker_0", std::nullopt, "c"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Transcript::baseTurns(response(c.words)), c.expected) << c.name;
}

TEST(TranscriptSpeakers, UnidentifiedIDs) {
    const std::pair<const char*, bool> cases[] = {
        {"speaker_0", true},   {"speaker_12", true}, {"speaker_007", true},     {"speaker_", false},
        {"speaker_1a", false}, {"Speaker_1", false}, {"speaker_\u0661", false}, {"speaker_ 1", false},
        {"xspeaker_1", false}, {"", false},          {"speaker_-1", false},     {"voice_abc", false},
    };
    for (const auto& [id, unidentified] : cases) EXPECT_EQ(Transcript::isUnidentified(id), unidentified) << id;
}

TEST(TranscriptSpeakers, NumberedInOrderOfFirstWord) {
    Transcript::Speakers speakers(response({
        item(WordKind::spacing, " ", "speaker_9"),
        word("a", "speaker_4"),
        item(WordKind::audioEvent, "(x)", "speaker_8"),
        word("b", "voice_1"),
        word("c", "speaker_2"),
        word("d", "speaker_4"),
        word("e"),
        word("f", "speaker_"),
    }));
    // Numbers follow first appearance among words, not the digits in the id, so speaker_4 gets 1
    // and speaker_2 gets 2. The ids on the spacing and the audio event take no number, and neither
    // does voice_1, so there is no gap in between.
    EXPECT_EQ(speakers.numbers, (std::map<std::string, std::int64_t>{{"speaker_4", 1}, {"speaker_2", 2}}));
    // An id without trailing digits counts as identified, even the bare "speaker_".
    EXPECT_EQ(speakers.identified, (std::set<std::string>{"voice_1", "speaker_"}));
    // Two numbered plus two identified ids. The repeated speaker_4 and the word without an id add
    // nothing.
    EXPECT_EQ(speakers.count(), 4);
    EXPECT_EQ(Transcript::Speakers().count(), 0);
}

TEST(TranscriptSpeakers, Labels) {
    Transcript::Speakers speakers;
    // Gives speaker_20 to speaker_31 the numbers 1 to 12, so speaker_3, seen next, becomes
    // "Speaker 13".
    for (int i = 0; i < 12; ++i) speakers.see("speaker_" + std::to_string(20 + i));
    speakers.see("speaker_3");
    speakers.see("speaker_");
    speakers.see("speaker_3b");
    const Transcript::Names names{{"speaker_3", "Global Three"}, {"speaker_", "Bare"}, {"speaker_3b", "Three B"}};
    // Names for this recording work only on numbered ids. The entries for speaker_3b and speaker_
    // are there to show that they are passed over in favour of the global names.
    const Transcript::Names local{{"speaker_21", "Jana"}, {"speaker_3b", "Not applied"}, {"speaker_", "No"}};
    const std::tuple<const char*, const char*> cases[] = {
        {"speaker_20", "Speaker 1"}, {"speaker_21", "Jana"},
        {"speaker_3", "Speaker 13"},  // a global name never applies to a numbered id
        {"speaker_", "Bare"},        {"speaker_3b", "Three B"},
        {"unseen_id", "unseen_id"},
    };
    for (const auto& [id, label] : cases) EXPECT_EQ(speakers.label(id, names, local), label) << id;
    // With no global name the label falls back to the id itself, and the local name is still not
    // used.
    EXPECT_EQ(speakers.label("speaker_3b", {}, local), "speaker_3b");
}

TEST(TranscriptTurns, GroupingTextsAndStarts) {
    // Gives three base turns, 0 to 2, with starts 1, 2 and 3. The first two have identified ids
    // and can be joined by a shared global name, while the third has a numbered id.
    const auto two = response(
        {word("One.", "voice_a", 1), spacing(), word("Two.", "voice_b", 2), spacing(), word("Three.", "speaker_0", 3)});
    struct Case {
        const char* name;
        TranscriptResponse transcript;
        // Global names, by id. They affect grouping as well as labels: neighbouring identified ids
        // that both map to "Anna" become one turn with the range {0, 2}. Both need an entry here,
        // so an id that merely happens to be "Anna" is not joined.
        Transcript::Names names;
        // Names for this recording affect labels alone: two numbered ids both called "X" remain
        // two turns.
        Transcript::Names local;
        // One text for each base turn, or the whole list is ignored; with three base turns, lists
        // of two and of four both leave the raw text in place. Blank entries are skipped, and the
        // others are trimmed and joined with a single space.
        std::optional<std::vector<std::string>> cleaned;
        // Looked up by the exact range of a displayed turn, so {0, 1} has no effect once base
        // turns 0 and 1 have been joined to {0, 2}. A blank correction counts as none.
        Transcript::Corrections corrections;
        // Each entry is the first base turn index, range, id, label, start and text. Indices keep
        // their gaps: after joining 0 and 1 the next turn is 2, not 1. The start is that of the
        // first base turn whose cleaned text is kept, so dropping "One." moves it from 1 to 2; if
        // that one has no start, the first start in the range is used, and 0 if there is none. A
        // correction uses the start of the range instead.
        std::vector<Turn> expected;
    };
    const Case cases[] = {
        {"no words", response({}), {}, {}, {}, {}, {}},
        {"no speaker ids: one turn, unknown speaker",
         response({word(" Hello", {}, 2.5), spacing(), word("world ")}),
         {},
         {},
         {},
         {},
         {{0, {0, 1}, std::nullopt, "Unknown speaker", 2.5, "Hello world"}}},
        {"a blank raw text yields no turn", response({word(" "), spacing("\n")}), {}, {}, {}, {}, {}},
        {"shared global name joins identified ids",
         two,
         {{"voice_a", "Anna"}, {"voice_b", "Anna"}},
         {},
         {},
         {},
         {{0, {0, 2}, "voice_a", "Anna", 1, "One. Two."}, {2, {2, 3}, "speaker_0", "Speaker 1", 3, "Three."}}},
        {"different global names stay apart",
         two,
         {{"voice_a", "Anna"}, {"voice_b", "Anne"}},
         {},
         {},
         {},
         {{0, {0, 1}, "voice_a", "Anna", 1, "One."},
          {1, {1, 2}, "voice_b", "Anne", 2, "Two."},
          {2, {2, 3}, "speaker_0", "Speaker 1", 3, "Three."}}},
        {"no global names stay apart",
         two,
         {},
         {},
         {},
         {},
         {{0, {0, 1}, "voice_a", "voice_a", 1, "One."},
          {1, {1, 2}, "voice_b", "voice_b", 2, "Two."},
          {2, {2, 3}, "speaker_0", "Speaker 1", 3, "Three."}}},
        {"a global name equal to an id does not join them",
         response({word("a", "Anna"), word("b", "voice_b")}),
         {{"voice_b", "Anna"}},
         {},
         {},
         {},
         {{0, {0, 1}, "Anna", "Anna", 0, "a"}, {1, {1, 2}, "voice_b", "Anna", 0, "b"}}},
        {"names for the recording do not join",
         response({word("a", "speaker_0"), word("b", "speaker_1")}),
         {},
         {{"speaker_0", "X"}, {"speaker_1", "X"}},
         {},
         {},
         {{0, {0, 1}, "speaker_0", "X", 0, "a"}, {1, {1, 2}, "speaker_1", "X", 0, "b"}}},
        {"cleaned texts replace, trimmed and joined; start of the first kept base turn",
         two,
         {{"voice_a", "Anna"}, {"voice_b", "Anna"}},
         {},
         std::vector<std::string>{" \n", " Zwei. ", "Drei."},
         {},
         {{0, {0, 2}, "voice_a", "Anna", 2, "Zwei."}, {2, {2, 3}, "speaker_0", "Speaker 1", 3, "Drei."}}},
        {"cleaned texts joined with one space",
         two,
         {{"voice_a", "Anna"}, {"voice_b", "Anna"}},
         {},
         std::vector<std::string>{"Eins.", "Zwei.", "Drei."},
         {},
         {{0, {0, 2}, "voice_a", "Anna", 1, "Eins. Zwei."}, {2, {2, 3}, "speaker_0", "Speaker 1", 3, "Drei."}}},
        {"a blank cleaned turn removes the turn; the next keeps its own id",
         two,
         {},
         {},
         std::vector<std::string>{"Eins.", "", "Drei."},
         {},
         {{0, {0, 1}, "voice_a", "voice_a", 1, "Eins."}, {2, {2, 3}, "speaker_0", "Speaker 1", 3, "Drei."}}},
        {"cleaned start falls back to the range start",
         response({word("a", "v1"), word("b", "v2", 4)}),
         {{"v1", "N"}, {"v2", "N"}},
         {},
         std::vector<std::string>{"A", ""},
         {},
         {{0, {0, 2}, "v1", "N", 4, "A"}}},
        {"one cleaned text too few is ignored",
         two,
         {},
         {},
         std::vector<std::string>{"x", "y"},
         {},
         {{0, {0, 1}, "voice_a", "voice_a", 1, "One."},
          {1, {1, 2}, "voice_b", "voice_b", 2, "Two."},
          {2, {2, 3}, "speaker_0", "Speaker 1", 3, "Three."}}},
        {"one cleaned text too many is ignored",
         two,
         {},
         {},
         std::vector<std::string>{"x", "y", "z", "w"},
         {},
         {{0, {0, 1}, "voice_a", "voice_a", 1, "One."},
          {1, {1, 2}, "voice_b", "voice_b", 2, "Two."},
          {2, {2, 3}, "speaker_0", "Speaker 1", 3, "Three."}}},
        {"a correction of exactly the turn's range wins over cleaned text",
         two,
         {{"voice_a", "Anna"}, {"voice_b", "Anna"}},
         {},
         std::vector<std::string>{"", "", "Drei."},
         {{{0, 2}, "  Fixed.\n"}, {{0, 1}, "not a turn's range"}, {{2, 4}, "beyond"}},
         {{0, {0, 2}, "voice_a", "Anna", 1, "Fixed."}, {2, {2, 3}, "speaker_0", "Speaker 1", 3, "Drei."}}},
        {"a blank correction falls back to the cleaned or raw text",
         two,
         {},
         {},
         {},
         {{{1, 2}, " \t "}},
         {{0, {0, 1}, "voice_a", "voice_a", 1, "One."},
          {1, {1, 2}, "voice_b", "voice_b", 2, "Two."},
          {2, {2, 3}, "speaker_0", "Speaker 1", 3, "Three."}}},
        {"a correction brings back a turn the cleaned text removed, with the range start",
         two,
         {},
         {},
         std::vector<std::string>{"", "Zwei.", "Drei."},
         {{{0, 1}, "Back."}},
         {{0, {0, 1}, "voice_a", "voice_a", 1, "Back."},
          {1, {1, 2}, "voice_b", "voice_b", 2, "Zwei."},
          {2, {2, 3}, "speaker_0", "Speaker 1", 3, "Drei."}}},
    };
    for (const auto& c : cases) {
        // A null pointer means that there are no cleaned texts at all, which is different from a
        // list whose entries are blank and so remove turns.
        const std::vector<std::string>* cleaned = c.cleaned ? &*c.cleaned : nullptr;
        EXPECT_EQ(Transcript::turns(c.transcript, c.names, c.local, cleaned, c.corrections), c.expected) << c.name;
    }
}

TEST(TranscriptRender, MarkdownAndCounts) {
    const auto transcript = response({
        spacing(),
        word("Hello,", "speaker_0", 0.2),
        spacing(),
        item(WordKind::audioEvent, "(laughs)", "speaker_0"),
        word("line\nbreak", "speaker_0"),
        spacing(" ", "speaker_0"),
        word("**Yes**", "voice_x", 3725.9),
        item(WordKind::other, "zz", "other_id"),
        word("", "speaker_5"),
    });
    // The label is written as it is, so the underscore and asterisk in "Petr_*" are not escaped,
    // and neither are the asterisks in the spoken text. The start 3725.9 is cut down to 01:02:05,
    // not rounded up.
    const auto rendered = Transcript::render(transcript, {{"voice_x", "Petr_*"}}, {}, nullptr, {});
    EXPECT_EQ(rendered.markdown,
              "**Speaker 1** [00:00:00]\n\nHello, line\nbreak\n\n**Petr_*** [01:02:05]\n\n**Yes**\n");
    // The speaker count is not the number of turns: the markdown above has two turns, while three
    // speakers are counted.
    EXPECT_EQ(rendered.speakers, 3);
    EXPECT_EQ(rendered.words, 4);

    const auto empty = Transcript::render(response({}), {}, {}, nullptr, {});
    EXPECT_EQ(empty, (Transcript::Rendered{"", 0, 0}));
    EXPECT_EQ(Transcript::markdown({}), "");
    // Turns are separated by a blank line and the output ends with one newline, whereas an empty
    // list gives an empty string without any newline.
    EXPECT_EQ(Transcript::markdown({Turn{0, {0, 1}, std::nullopt, "A", 0, "x"}}), "**A** [00:00:00]\n\nx\n");
}

TEST(TranscriptTime, HMS) {
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut off, and negative, infinite and NaN input gives zero. The hours field has
    // at least two digits and grows as needed, so 360000 seconds is "100:00:00". From 2^64 up the
    // count stays at 2^64 - 1, which is 5124095576030431 hours and 15 seconds; converting such a
    // double directly to a 64-bit integer would be undefined behaviour.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00:00"},
        {59.99, "00:00:59"},
        {60, "00:01:00"},
        {3600, "01:00:00"},
        {3725.9, "01:02:05"},
        {360000, "100:00:00"},
        {-1, "00:00:00"},
        {-0.0, "00:00:00"},
        {inf, "00:00:00"},
        {-inf, "00:00:00"},
        {std::nan(""), "00:00:00"},
        {std::numeric_limits<double>::denorm_min(), "00:00:00"},
        // 2^64 - 2048, the largest double below 2^64: converted exactly.
        {18446744073709549568.0, "5124095576030430:26:08"},
        // 2^64 and beyond: the largest count.
        {18446744073709551616.0, "5124095576030431:00:15"},
        {1e300, "5124095576030431:00:15"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(Transcript::hms(seconds), text) << seconds;
}

TEST(TranscriptSpeakers, ByVoice) {
    struct Case {
        const char* name;
        std::vector<Word> words;
        std::vector<std::string> expected;
    };
    // Speakers are ranked by summed word durations, then by number of words, then by first
    // appearance. In the first case A has 1 + 0.5 = 1.5 seconds and B has 2, so B leads. Words
    // without both times add no seconds, so U with three words still comes after T with 0.1. When
    // a word ends before it starts, its negative length is not subtracted: A stays at 0 seconds
    // and its two words put it ahead of C, which has one.
    const Case cases[] = {
        {"no words", {}, {}},
        {"timed seconds first", {word("a", "A", 0, 1), word("b", "B", 1, 3), word("c", "A", 3, 3.5)}, {"B", "A"}},
        {"equal seconds: more words first",
         {word("a", "A", 0, 2), word("b", "B", 2, 3), word("c", "B", 3, 4)},
         {"B", "A"}},
        {"equal seconds and counts: first appearance", {word("a", "B", 0, 1), word("b", "A", 1, 2)}, {"B", "A"}},
        {"untimed speakers after timed ones",
         {word("a", "U"), word("b", "U"), word("c", "U"), word("d", "T", 0, 0.1)},
         {"T", "U"}},
        {"a word ending before its start counts as a word but adds nothing",
         {word("a", "A", 5, 4), word("b", "A", 6, 5), word("c", "B", 0, 0.5), word("d", "C")},
         {"B", "A", "C"}},
        {"only words with ids; spacing and events ignored",
         {item(WordKind::spacing, " ", "S"), item(WordKind::audioEvent, "(x)", "E"), word("a"), word("b", "W", 0)},
         {"W"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Transcript::speakersByVoice(response(c.words)), c.expected) << c.name;
}

}  // namespace
}  // namespace ruvel
