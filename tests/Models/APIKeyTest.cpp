#include <gtest/gtest.h>

#include <sstream>

#include "Models/APIKey.h"

namespace ruvel {
namespace {

using Kind = APIKey::ParseError::Kind;

struct ParseCase {
    std::string input;
    Kind kind;
};

class APIKeyRefusal : public testing::TestWithParam<ParseCase> {};

TEST_P(APIKeyRefusal, FailsWithItsKind) {
    try {
        APIKey::parsing(GetParam().input);
        FAIL() << "parsed";
    } catch (const APIKey::ParseError& error) {
        EXPECT_EQ(error.kind(), GetParam().kind);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, APIKeyRefusal,
                         testing::Values(ParseCase{"", Kind::empty}, ParseCase{" \t\r\n\u3000", Kind::empty},
                                         ParseCase{"sk-a b", Kind::unexpectedCharacters},
                                         ParseCase{"sk-a\nb", Kind::unexpectedCharacters},
                                         ParseCase{"sk-\u00E9", Kind::unexpectedCharacters},
                                         ParseCase{"sk-\x7f", Kind::unexpectedCharacters},
                                         ParseCase{std::string(513, 'k'), Kind::unexpectedCharacters}));

TEST(APIKey, ParsesTrimmedKey) {
    EXPECT_EQ(APIKey::parsing("  sk-test-123 \r\n").expose(), "sk-test-123");
    EXPECT_EQ(APIKey::parsing(std::string(512, 'k')).expose().size(), 512u);
    EXPECT_EQ(APIKey::parsing("!~"), APIKey::parsing(" !~ "));
}

TEST(APIKey, ErrorTexts) {
    EXPECT_EQ(APIKey::ParseError(Kind::empty).description(), "the key is empty");
    EXPECT_EQ(APIKey::ParseError(Kind::unexpectedCharacters).description(), "the key contains unexpected characters");
}

TEST(APIKey, EveryPrintedFormIsRedacted) {
    APIKey key = APIKey::parsing("sk-secret-value");
    std::ostringstream out;
    out << key;
    EXPECT_EQ(out.str(), "APIKey(<redacted>)");
    EXPECT_EQ(key.description(), "APIKey(<redacted>)");
    // What a failing assertion would print.
    EXPECT_EQ(testing::PrintToString(key), "APIKey(<redacted>)");
    EXPECT_EQ(testing::PrintToString(std::optional<APIKey>(key)), "(APIKey(<redacted>))");
}

}  // namespace
}  // namespace ruvel
