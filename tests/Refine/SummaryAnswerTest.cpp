#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "Refine/SummaryAnswer.h"

namespace ruvel {

void PrintTo(const SummaryAnswer& answer, std::ostream* out) {
    *out << "{title: \"" << answer.title << "\", summary: \"" << answer.summary << "\"}";
}

namespace {

struct AnswerCase {
    std::string answer;
    std::optional<SummaryAnswer> expected;
};

class SummaryAnswerParsing : public testing::TestWithParam<AnswerCase> {};

TEST_P(SummaryAnswerParsing, SplitsOrRejects) {
    EXPECT_EQ(SummaryAnswer::parsing(GetParam().answer), GetParam().expected) << GetParam().answer;
}

const std::string longTitle(121, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryAnswerParsing,
    testing::Values(AnswerCase{"Title\n\nSome summary", SummaryAnswer{"Title", "Some summary"}},
                    AnswerCase{"Title\nSome summary", SummaryAnswer{"Title", "Some summary"}},
                    AnswerCase{"  \n## **Weekly sync.**\n\n## Points\n- one\n\n",
                               SummaryAnswer{"Weekly sync", "## Points\n- one"}},
                    // The summary keeps its inner lines and indentation; only its ends are trimmed.
                    AnswerCase{"T\n\n  Overview.\n\n## Decisions\n  - keep  \n",
                               SummaryAnswer{"T", "Overview.\n\n## Decisions\n  - keep"}},
                    AnswerCase{"Title", std::nullopt}, AnswerCase{"Title\n   ", std::nullopt},
                    AnswerCase{"", std::nullopt},
                    AnswerCase{"**\nSummary", std::nullopt},  // the first line cleans to nothing
                    AnswerCase{longTitle + "\nSummary", std::nullopt},
                    AnswerCase{std::string(120, 'x') + "\nSummary", SummaryAnswer{std::string(120, 'x'), "Summary"}},
                    // Carriage return and line feed form one character: no split point.
                    AnswerCase{"Title\r\n\r\nSummary", std::nullopt},
                    // A separate line feed still splits; the one before it ends the title line.
                    AnswerCase{"Title\r\n\nSummary\r\n", SummaryAnswer{"Title", "Summary"}},
                    AnswerCase{"Title\u2028Summary", std::nullopt}));  // only a line feed splits

}  // namespace
}  // namespace ruvel
