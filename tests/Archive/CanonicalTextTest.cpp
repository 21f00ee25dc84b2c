#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Archive/CanonicalText.h"

namespace ruvel {
namespace {

using namespace std::string_literals;

// Around the 7 bytes kept in place, a digest, a long text and NUL bytes.
const std::vector<std::string> texts{"",
                                     "a",
                                     "seven!!",
                                     "eight!!!",
                                     "\0\0\0\0\0\0\0"s,
                                     "fifteen bytes!!",
                                     "sixteen bytes!!!",
                                     "with\0nul\0bytes\0inside it"s,
                                     std::string(64, 'f'),
                                     std::string(100'000, 'x')};

TEST(CanonicalText, KeepsEveryTextThroughCopiesMovesAndAssignments) {
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        std::optional<CanonicalText> original(text);
        EXPECT_EQ(original->str(), text);

        CanonicalText copy = *original;
        CanonicalText assigned = "something longer than fifteen bytes";
        assigned = *original;
        CanonicalText overShort = "short";
        overShort = copy;
        original.reset();  // the copies outlive the text they came from
        EXPECT_EQ(copy.str(), text);
        EXPECT_EQ(assigned.str(), text);
        EXPECT_EQ(overShort.str(), text);

        CanonicalText moved = std::move(copy);
        EXPECT_EQ(moved.str(), text);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
        copy = std::move(moved);
        EXPECT_EQ(copy.str(), text);

        CanonicalText& self = copy;
        copy = self;
        EXPECT_EQ(copy.str(), text);
        EXPECT_EQ(std::string(copy), text);
    }
}

TEST(CanonicalText, LiteralsAndRepeatedTextsKeepTheirBytes) {
    static constexpr std::string_view own = "a name of the program";
    EXPECT_EQ(CanonicalText::literal(own).str().data(), own.data());
    const CanonicalText copied = CanonicalText::literal(own);
    EXPECT_EQ(CanonicalText(copied).str(), own);

    // More distinct texts than a thread keeps, each asked for twice in turn.
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back("speaker-" + std::to_string(i) + ".mp3");
    names.push_back(std::string(65, 'm'));  // longer than any text kept
    names.push_back("short");
    names.push_back("Caf\xC3\xA9 notes");
    names.push_back("Cafe\xCC\x81 notes");  // canonically equal, spelled apart
    for (int round = 0; round < 2; ++round) {
        std::vector<CanonicalText> made;
        for (const std::string& name : names) made.push_back(CanonicalText::repeated(name));
        for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(made[i].str(), names[i]);
    }
}

// The names of a typical manifest (two of them hash to one slot) are each
// made once and shared by every later manifest. On a new thread, whose kept
// texts start empty: the cases before it kept texts on this one.
TEST(CanonicalText, RepeatedNamesShareOneCopy) {
    std::thread([] {
        const std::vector<std::string> names{"audio.mp3", "scribe_v3", "example-model", "880956730241",
                                             "gpt-4o-mini-2024-07-18"};
        std::vector<CanonicalText> first;
        for (const std::string& name : names) first.push_back(CanonicalText::repeated(name));
        for (int round = 0; round < 3; ++round) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                EXPECT_EQ(CanonicalText::repeated(names[i]).str().data(), first[i].str().data()) << names[i];
            }
        }
    }).join();
}

TEST(CanonicalText, CopiesOfOneLongTextLiveAndDieOnManyThreads) {
    const CanonicalText shared(std::string(200, 'h'));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            std::vector<CanonicalText> copies;
            for (int i = 0; i < 2000; ++i) {
                copies.push_back(shared);
                if (i % 3 == 0) copies.erase(copies.begin());
            }
            for (const CanonicalText& copy : copies) EXPECT_EQ(copy.str(), shared.str());
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(shared.str(), std::string(200, 'h'));
}

// Each thread's repeated texts outlive the thread that made them.
TEST(CanonicalText, RepeatedTextsOutliveTheirThreads) {
    std::vector<std::vector<CanonicalText>> made(4);
    std::vector<std::thread> threads;
    for (auto& ofThread : made) {
        threads.emplace_back([&ofThread] {
            for (int i = 0; i < 2000; ++i)
                ofThread.push_back(CanonicalText::repeated("model-" + std::to_string(i % 90)));
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const auto& ofThread : made) {
        for (int i = 0; i < 2000; ++i) EXPECT_EQ(ofThread[std::size_t(i)].str(), "model-" + std::to_string(i % 90));
    }
}

}  // namespace
}  // namespace ruvel
