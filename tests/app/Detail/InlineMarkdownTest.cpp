#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Detail/InlineMarkdown.h"

namespace ruvel {
namespace {

// A run with its text and link spelled out.
struct Run {
    std::string text{};
    std::uint8_t marks = 0;
    std::string url{};

    bool operator==(const Run&) const = default;
};

std::vector<Run> runsOf(std::string_view text) {
    const InlineText parsed = parseInline(text);
    std::vector<Run> runs;
    parsed.forEachRun([&](std::string_view shown, const InlineRun& run) {
        runs.push_back({std::string(shown), run.marks, std::string(parsed.urlOf(run))});
    });
    return runs;
}

struct MarkdownCase {
    const char* text;
    std::vector<Run> runs;
};

Run plain(const char* text) { return {text}; }

// `count` letters with a space every seventh, with no marker among them.
std::string letters(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += i % 7 == 6 ? ' ' : char('a' + i % 26);
    return text;
}
Run marked(const char* text, std::uint8_t marks) { return {text, marks}; }

TEST(InlineMarkdown, MarksWhatIsPairedAndLeavesTheRestAsWritten) {
    const std::vector<MarkdownCase> cases = {
        {"*a*", {marked("a", emphasis)}},
        {"_a_", {marked("a", emphasis)}},
        {"**a**", {marked("a", strong)}},
        {"__a__", {marked("a", strong)}},
        {"***a***", {marked("a", emphasis | strong)}},
        {"~~a~~", {marked("a", strikethrough)}},
        {"one *two* three", {plain("one "), marked("two", emphasis), plain(" three")}},
        {"snake_case_name", {plain("snake_case_name")}},
        {"*a", {plain("*a")}},
        {"a*", {plain("a*")}},
        {"**a*", {plain("*"), marked("a", emphasis)}},
        {"* a *", {plain("* a *")}},
        {"~a~ ~~~a~~~", {plain("~a~ ~~~a~~~")}},
        {"`*x*`", {marked("*x*", code)}},
        {"`` a ` b ``", {marked("a ` b", code)}},
        {"`open", {plain("`open")}},
        {"*a `b*` c*", {marked("a ", emphasis), marked("b*", emphasis | code), marked(" c", emphasis)}},
        {"[t](https://x)", {{"t", link, "https://x"}}},
        {"see [the *notes*](https://x/y) now",
         {plain("see "), {"the ", link, "https://x/y"}, {"notes", link | emphasis, "https://x/y"}, plain(" now")}},
        {"[t](", {plain("[t](")}},
        {"[t] (https://x)", {plain("[t] (https://x)")}},
        {"[t](a b)", {plain("[t](a b)")}},
        {"[a [b](u) c](v)", {plain("[a "), {"b", link, "u"}, plain(" c](v)")}},
        // Closing brackets with none open are text, before a link and after it.
        {"a](u) [b](u) c] *d*", {plain("a](u) "), {"b", link, "u"}, plain(" c] "), marked("d", emphasis)}},
        {"\\*a\\*", {plain("*a*")}},
        {"\\a \\", {plain("\\a \\")}},
        {"# x", {plain("# x")}},
        {"- x", {plain("- x")}},
        {"> x", {plain("> x")}},
        {"1. x", {plain("1. x")}},
        {"a  b\tc", {plain("a  b\tc")}},
        {"", {}},
        // Pairs one after another, written as they close.
        {"*a*b*c* d", {marked("a", emphasis), plain("b"), marked("c", emphasis), plain(" d")}},
        {"**a**b**c**", {marked("a", strong), plain("b"), marked("c", strong)}},
        {"~~a~~b~~c~~", {marked("a", strikethrough), plain("b"), marked("c", strikethrough)}},
        {"_a_b_ *c*", {marked("a_b", emphasis), plain(" "), marked("c", emphasis)}},
        // Code spans one after another; the row ends at a span that does not close, or at other marks.
        {"`a` `b` ``c`` `d",
         {marked("a", code), plain(" "), marked("b", code), plain(" "), marked("c", code), plain(" `d")}},
        {"`a`b`c`*d* e", {marked("a", code), plain("b"), marked("c", code), marked("d", emphasis), plain(" e")}},
        {"` a ` `  ` `b``c`", {marked("a", code), plain(" "), marked("  ", code), plain(" "), marked("b``c", code)}},
        {"*a*b**c** d", {marked("a", emphasis), plain("b"), marked("c", strong), plain(" d")}},
        {"*a*b *c* d*e", {marked("a", emphasis), plain("b "), marked("c", emphasis), plain(" d*e")}},
        // An opener with nothing like it ahead stays text; a closer right after an escaped one is one.
        {"*a _b_", {plain("*a "), marked("b", emphasis)}},
        {"*a **b *c", {plain("*a **b *c")}},
        {"*a\\**", {marked("a*", emphasis)}},
        // The next run of backticks is not the closer: a later one of the same length is.
        {"`a ``b`` c`", {marked("a ``b`` c", code)}},
        // Inside a bracket, emphasis waits for whether it is a link.
        {"*a [b* c]", {marked("a [b", emphasis), plain(" c]")}},
        {"*a [b* c](u) d", {plain("*a "), {"b* c", link, "u"}, plain(" d")}},
        {"*a [b* c](u) d*", {marked("a ", emphasis), {"b* c", link | emphasis, "u"}, marked(" d", emphasis)}},
        // Neighbouring links are one run only when they lead to the same place.
        {"[a](u)[b](v)", {{"a", link, "u"}, {"b", link, "v"}}},
        {"[a](u)[](v)[b](u)", {{"ab", link, "u"}}},
    };
    for (const MarkdownCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(runsOf(c.text), c.runs);
    }
}

// Hostile text is rows of pairs or code spans, which are written a batch at
// a time, a word a piece where the text has room: rows longer than a batch,
// with pieces of every length up to past a word, ending before more text or
// at the text's end, come out whole.
TEST(InlineMarkdown, LongRowsOfPairsAndCodeSpansComeOutWhole) {
    struct Row {
        const char* name;
        const char* open;
        const char* close;
        std::uint8_t marks;
    };
    const std::vector<Row> rows = {
        {"emphasis", "*", "*", emphasis}, {"underscores", "_", "_", emphasis},
        {"strong", "**", "**", strong},   {"strike-through", "~~", "~~", strikethrough},
        {"code", "`", "`", code},         {"padded code", "` ", " `", code},
    };
    for (const Row& row : rows) {
        for (const bool textAfter : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (textAfter ? ", text after" : ", at the end"));
            std::string text;
            std::vector<ruvel::Run> expected;
            for (std::size_t i = 0; i < 145; ++i) {
                const std::string inside(1 + i % 11, char('a' + i % 26));
                // Spaced, so that `_` may open and close.
                const std::string between = " " + std::string(i % 10, char('A' + i % 26)) + " ";
                text += row.open + inside + row.close;
                expected.push_back({inside, row.marks});
                if (i + 1 < 145 || textAfter) {
                    text += between;
                    expected.push_back({between});
                }
            }
            EXPECT_EQ(runsOf(text), expected);
        }
    }
}

// Whether a run may close somewhere ahead is looked for from the text's end,
// many bytes a step: a lone closer is found wherever it lies, after any
// character that is not white space (an escaped one of its kind included),
// and one after white space is none.
TEST(InlineMarkdown, FindsALoneCloserWhereverItLies) {
    struct Kind {
        std::string run;
        std::uint8_t marks;
    };
    struct Before {
        const char* name;
        std::string text;
        // As shown, when the run closes.
        std::string shown;
        bool closes;
    };
    const std::vector<Kind> kinds = {{"*", emphasis}, {"_", emphasis}, {"~~", strikethrough}};
    const std::vector<Before> befores = {
        {"a letter", "x", "x", true},
        {"a control character", "\x01", "\x01", true},
        {"a character past ASCII", "\xc3\xa9", "\xc3\xa9", true},
        {"a space", " ", "", false},
        {"a tab", "\t", "", false},
    };
    for (const Kind& kind : kinds) {
        for (const Before& before : befores) {
            for (const std::size_t leading : {0, 1, 60, 130}) {
                for (std::size_t trailing = 0; trailing <= 80; ++trailing) {
                    const std::string inside = "a " + letters(leading);
                    const std::string after = trailing == 0 ? "" : " " + letters(trailing - 1);
                    const std::string text = kind.run + inside + before.text + kind.run + after;
                    SCOPED_TRACE(kind.run + " after " + before.name + ", " + std::to_string(leading) + " and " +
                                 std::to_string(trailing) + " bytes around");
                    std::vector<ruvel::Run> expected;
                    if (before.closes) {
                        expected.push_back(marked((inside + before.shown).c_str(), kind.marks));
                        if (!after.empty()) expected.push_back(plain(after.c_str()));
                    } else {
                        expected.push_back(plain(text.c_str()));
                    }
                    EXPECT_EQ(runsOf(text), expected);
                }
            }
        }
    }
    // A closer right after an escaped one of its kind, in a long text.
    const std::string escaped = "*a " + letters(100) + "\\**" + " " + letters(40);
    EXPECT_EQ(runsOf(escaped), (std::vector<ruvel::Run>{marked(("a " + letters(100) + "*").c_str(), emphasis),
                                                        plain((" " + letters(40)).c_str())}));
}

// Where a run may close is looked for once per kind: closers of two kinds,
// one inside the other, near each other or far apart, close each its own.
TEST(InlineMarkdown, ClosesTwoKindsOneInsideTheOther) {
    struct Kind {
        std::string run;
        std::uint8_t marks;
    };
    const std::vector<Kind> kinds = {{"*", emphasis}, {"_", emphasis}, {"~~", strikethrough}};
    for (const Kind& outer : kinds) {
        for (const Kind& inner : kinds) {
            if (outer.run == inner.run) continue;
            for (const std::size_t between : {0, 70, 130}) {
                for (const std::size_t after : {0, 1, 70, 130}) {
                    SCOPED_TRACE(inner.run + " inside " + outer.run + ", " + std::to_string(between) + " and " +
                                 std::to_string(after) + " bytes");
                    const std::string innerText = "b " + letters(between) + "x";
                    const std::string outerTail = " " + letters(between) + "y";
                    const std::string tail = after == 0 ? "" : " " + letters(after - 1);
                    const std::string text =
                        outer.run + "a " + inner.run + innerText + inner.run + outerTail + outer.run + tail;
                    std::vector<ruvel::Run> expected = {marked("a ", outer.marks)};
                    const auto add = [&expected](const std::string& shown, std::uint8_t marks) {
                        if (!expected.empty() && expected.back().marks == marks)
                            expected.back().text += shown;
                        else
                            expected.push_back({shown, marks});
                    };
                    add(innerText, std::uint8_t(outer.marks | inner.marks));
                    add(outerTail, outer.marks);
                    if (!tail.empty()) add(tail, 0);
                    EXPECT_EQ(runsOf(text), expected);
                }
            }
        }
    }
}

// A code span's closing backticks are looked for in the next sixteen bytes
// first, then on: spans of every length up to past that, at the text's end
// and before more text, close where they should.
TEST(InlineMarkdown, ClosesCodeSpansOfEveryLength) {
    for (std::size_t length = 1; length <= 40; ++length) {
        for (const char* after : {"", " b", " b `c` d"}) {
            const std::string inside(length, 'a');
            SCOPED_TRACE(std::to_string(length) + " bytes before \"" + after + "\"");
            const std::vector<ruvel::Run> shown = runsOf("`" + inside + "`" + after);
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(shown.front(), marked(inside.c_str(), code));
        }
    }
}

// A run of backticks past its first two is read many bytes a step: runs of
// every length up to past that close a code span of the same length only,
// and a run at the text's end stays text.
TEST(InlineMarkdown, ReadsLongRunsOfBackticksToTheirEnd) {
    for (std::size_t length = 1; length <= 40; ++length) {
        const std::string run(length, '`');
        SCOPED_TRACE(std::to_string(length) + " backticks");
        EXPECT_EQ(runsOf(run + "a" + run + " b"), (std::vector<ruvel::Run>{marked("a", code), plain(" b")}));
        const std::string longer = run + "a" + run + "`";
        EXPECT_EQ(runsOf(longer), std::vector<ruvel::Run>{plain(longer.c_str())});
        const std::string atEnd = "a " + run;
        EXPECT_EQ(runsOf(atEnd), std::vector<ruvel::Run>{plain(atEnd.c_str())});
    }
}

}  // namespace
}  // namespace ruvel
