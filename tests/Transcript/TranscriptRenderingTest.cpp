/*
 * Tests how a raw transcript becomes markdown, alone or with two optional side files: a cleaned
 * transcript and the user's corrections. A side file counts only if its version, the hash of the
 * raw bytes and its turns fit; otherwise it is treated as absent without affecting the other. The
 * fixture builds a fitting pair, and the cases spoil one property at a time and compare with four
 * expected texts: golden, cleanedOnly, editsOnly and goldenEdited. Rendering is tried both with
 * values passed in and with files read from a folder, also while one of them is being replaced.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "Files/Atomic.h"
#include "Scribe/TranscriptResponse.h"
#include "Support/TempDir.h"
#include "Transcript/SideFile.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

const fs::path fixtures = RUVEL_TRANSCRIPT_FIXTURES;
// Two voice ids share one name. The speaker_1 entry is bait: the expected texts show "Speaker 2"
// for that speaker.
const Transcript::Names globalNames{
    {"voice_anna_mobile", "Anna Nováková"},
    {"voice_anna_desk", "Anna Nováková"},
    {"speaker_1", "Never shown: speaker_1 is numbered"},
};

// The fixture's transcript.md with only the cleaned transcript, and with only the corrections.
const std::string cleanedOnly =
    "**Speaker 1** [00:00:00]\n\nGood morning, everyone. Shall we start?\n\n"
    "**Speaker 2** [00:00:04]\n\nYes, please.\n\n"
    "**Anna Nováková** [00:01:01]\n\nBudget first. Then hiring.\n\n"
    "**guest_x9** [01:02:07]\n\nNoted.\n";
// Differs from cleanedOnly in more than the corrected words: the raw double space after
// "everyone." stays, and "Agreed." appears, which the cleaned transcript drops with its blank
// entry. The name Jana reaches both turns of speaker_0.
const std::string editsOnly =
    "**Jana** [00:00:00]\n\nGood morning, everyone.  Shall we start?\n\n"
    "**Speaker 2** [00:00:04]\n\nYes, please go ahead.\n\n"
    "**Anna Nováková** [00:01:01]\n\nBudget first, then hiring.\n\n"
    "**Jana** [01:02:05]\n\nAgreed.\n\n"
    "**guest_x9** [01:02:07]\n\nNoted.\n";

std::string upperCase(std::string text) {
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast to unsigned char first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Members are initialised in the order of declaration: response and hash are computed from raw and
// must stay below it.
class RenderingFolder : public testing::Test {
protected:
    test::TempDir temp;
    const std::string raw = test::readFile(fixtures / "meeting.transcript.json");
    const TranscriptResponse response = parseTranscript(raw);
    const std::string hash = TranscriptRendering::sha256(raw);
    const std::string golden = test::readFile(fixtures / "meeting.transcript.md");
    const std::string goldenEdited = test::readFile(fixtures / "meeting.edited.transcript.md");

    // Holds one entry for each of the six base turns, numbered 0 to 5. The blank entry 4 removes
    // its turn from the display.
    CleanedTranscript cleaned() const {
        return {1,
                hash,
                "anthropic",
                "model-1",
                {"Good morning, everyone. Shall we start?", "Yes, please.", "Budget first.", "Then hiring.", " ",
                 "Noted."}};
    }
    TranscriptEdits edits() const {
        TranscriptEdits value{1,  hash, *Timestamp::fromRFC3339("2024-05-02T08:00:00Z"), {{"speaker_0", "Jana"}},
                              {}, {}};
        // Ranges are half-open over base turns: {1, 2} is turn 1 alone, and {2, 4} is turns 2 and
        // 3, which are displayed as one.
        value.correct({1, 2}, "Yes, please go ahead.");
        value.correct({2, 4}, "Budget first, then hiring.");
        // Lies within the base turns but covers just the second half of the displayed turn {2, 4}.
        // Such a correction is skipped by itself, and the rest of the file still applies.
        value.correct({3, 4}, "Not a display turn's range: ignored");
        return value;
    }
    void write(const CleanedTranscript& value) { test::writeFile(temp / ".transcript.clean.json", value.encoded()); }
    void write(const TranscriptEdits& value) { test::writeFile(temp / ".transcript.edits.json", value.encoded()); }
    std::string rendered() const {
        return TranscriptRendering::render(raw, response, temp.path(), globalNames).markdown;
    }
};

TEST_F(RenderingFolder, RawTranscriptRendersToTheGoldenFile) {
    const auto result = TranscriptRendering::render(raw, response, temp.path(), globalNames);
    EXPECT_EQ(result.markdown, golden);
    // More than the four names that editsOnly shows for the same raw transcript, so speakers are
    // not counted by displayed name.
    EXPECT_EQ(result.speakers, 5);
    EXPECT_EQ(result.words, 14);
    EXPECT_EQ(TranscriptRendering::render(raw, response, temp.path(), globalNames), result);
}

TEST_F(RenderingFolder, FittingSideFilesChangeTheResult) {
    write(cleaned());
    write(edits());
    EXPECT_EQ(rendered(), goldenEdited);
    // A second rendering must give the same text, which would fail if the first had altered the
    // side files.
    EXPECT_EQ(rendered(), goldenEdited);

    const auto turns = TranscriptRendering::turns(response, hash, cleaned(), edits(), globalNames);
    // Six base turns, less one for joining 2 and 3 and one for the blank entry 4, leave four.
    ASSERT_EQ(turns.size(), 4u);
    EXPECT_EQ(turns[2],
              (Transcript::Turn{2, {2, 4}, "voice_anna_mobile", "Anna Nováková", 61.2, "Budget first, then hiring."}));
    // A displayed turn's id is the index of its first base turn, not its position: the fourth turn
    // has id 5.
    EXPECT_EQ(turns[3].id, 5);
}

TEST_F(RenderingFolder, EachSideFileJudgedOnItsOwn) {
    auto stale = [&](auto value) {
        // The same digest in other letter case does not fit: the hashes are compared as exact
        // text.
        value.rawSHA256 = upperCase(hash);
        return value;
    };
    struct Case {
        const char* name;
        std::optional<CleanedTranscript> cleaned;
        std::optional<TranscriptEdits> edits;
        // A reference, so it must name a string that outlives the table, as the fixture's members
        // and the constants above do.
        const std::string& expected;
    };
    auto version2 = cleaned();
    version2.version = 2;
    auto oneFewer = cleaned();
    oneFewer.turns.pop_back();
    auto oneMore = cleaned();
    oneMore.turns.push_back("x");
    auto otherHash = cleaned();
    otherHash.rawSHA256 = TranscriptRendering::sha256(raw + " ");
    auto editsVersion2 = edits();
    editsVersion2.version = 2;
    auto beyondLast = edits();
    // With six base turns a range may end at 6 at most, so 7 is out of bounds. Unlike the skipped
    // {3, 4}, this rejects the whole file, Jana's name included.
    beyondLast.correct({5, 7}, "ends beyond the last base turn");
    auto negative = edits();
    negative.correct({-1, 0}, "before the first");
    const Case cases[] = {
        {"both fit", cleaned(), edits(), goldenEdited},
        {"only a cleaned transcript", cleaned(), std::nullopt, cleanedOnly},
        {"only corrections", std::nullopt, edits(), editsOnly},
        {"cleaned version 2", version2, edits(), editsOnly},
        {"cleaned one entry fewer", oneFewer, edits(), editsOnly},
        {"cleaned one entry more", oneMore, edits(), editsOnly},
        {"cleaned for another raw transcript", otherHash, edits(), editsOnly},
        {"cleaned hash in upper case", stale(cleaned()), edits(), editsOnly},
        {"stale corrections lose their names, cleaned still used", cleaned(), stale(edits()), cleanedOnly},
        {"corrections version 2", cleaned(), editsVersion2, cleanedOnly},
        {"a correction beyond the last base turn", cleaned(), beyondLast, cleanedOnly},
        {"a correction at -1", cleaned(), negative, cleanedOnly},
        {"neither fits", stale(cleaned()), stale(edits()), golden},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TranscriptRendering::render(response, hash, c.cleaned, c.edits, globalNames).markdown, c.expected)
            << c.name;
        // Clears what the case before wrote, since a case without a value must find no file.
        // Removing a missing file is not an error.
        fs::remove(temp / ".transcript.clean.json");
        fs::remove(temp / ".transcript.edits.json");
        if (c.cleaned) write(*c.cleaned);
        if (c.edits) write(*c.edits);
        EXPECT_EQ(rendered(), c.expected) << c.name << " (from the folder)";
    }
}

TEST_F(RenderingFolder, UnreadableSideFilesAreAbsent) {
    write(edits());
    const std::string clean = (temp / ".transcript.clean.json").string();
    // Kept under a name the rendering does not look for, as the target of the link at the end.
    test::writeFile(temp / "clean.json", cleaned().encoded());

    // Each stands where the cleaned transcript should be; the fitting corrections still apply.
    const std::function<void()> hostile[] = {
        [&] { test::writeFile(clean, cleaned().encoded().substr(0, 40)); },
        [&] { test::writeFile(clean, R"({"version":1,"raw_sha256":")" + hash + R"(","provider":"p","turns":[]})"); },
        [&] { fs::create_directory(clean); },
        [&] { ASSERT_EQ(::mkfifo(clean.c_str(), 0600), 0); },
        [&] { fs::create_symlink("/dev/zero", clean); },
        [&] { fs::create_symlink(temp / "missing", clean); },
        [&] {
            // The temporary stream is closed at the end of this statement, so the text is on disk
            // before resize_file extends it with zero bytes to one byte over the limit.
            std::ofstream(clean) << cleaned().encoded();
            fs::resize_file(clean, maxSideFileBytes + 1);
        },
    };
    // One time limit spans the seven cases: reading /dev/zero to its end would never finish, and
    // neither would waiting for a writer on the FIFO.
    const auto began = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < std::size(hostile); ++i) {
        // Removes whatever kind of entry the last case left, a directory too. A link is removed
        // itself, not its target.
        fs::remove_all(clean);
        hostile[i]();
        EXPECT_EQ(rendered(), editsOnly) << "case " << i;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));

    // A link to a fitting regular file is followed.
    fs::remove_all(clean);
    fs::create_symlink(temp / "clean.json", clean);
    EXPECT_EQ(rendered(), goldenEdited);
}

// Renderings on several threads while the editor replaces the corrections
// file: each sees the old file or the new one, never a mixture.
TEST_F(RenderingFolder, ConcurrentRenderingsSeeWholeSideFiles) {
    write(cleaned());
    auto second = edits();
    // With turns and spans cleared, the speaker names are what remains of the corrections.
    second.turns.clear();
    second.spans.clear();
    const std::string editsBytes[] = {edits().encoded(), second.encoded()};
    // Written before the readers start: a reader that found no corrections would render
    // cleanedOnly, which counts as unexpected.
    Atomic::write(editsBytes[0], temp / ".transcript.edits.json");
    // With the second file: the cleaned text and Jana's name, no corrected turns.
    std::string namesOnly = cleanedOnly;
    // Replacing the heading at the very start suffices, because the other turn of speaker_0 is the
    // one the blank entry drops.
    namesOnly.replace(0, std::string("**Speaker 1**").size(), "**Jana**");

    std::atomic<bool> done = false;
    std::atomic<int> unexpected = 0;
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!done) {
                const std::string markdown = rendered();
                if (markdown != goldenEdited && markdown != namesOnly) ++unexpected;
            }
        });
    }
    for (int i = 0; i < 20; ++i) Atomic::write(editsBytes[i % 2], temp / ".transcript.edits.json");
    // The readers loop until this is set, so it has to come before the joins.
    done = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(unexpected, 0);
}

TEST(TranscriptRendering, SHA256) {
    EXPECT_EQ(TranscriptRendering::sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(TranscriptRendering::sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Long enough to run through many blocks: 1,000,000 bytes are exactly 15,625 blocks of 64, so
    // the padding falls in a block of its own.
    EXPECT_EQ(TranscriptRendering::sha256(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace ruvel
