#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Archive/CanonicalText.h"

namespace ruvel {
namespace {

using namespace std::string_literals;

// Around the 15 bytes kept in place, a digest, a long text and NUL bytes.
const std::vector<std::string> texts{"",
                                     "a",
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

}  // namespace
}  // namespace ruvel
