#include <gtest/gtest.h>

#include <sstream>

#include "Models/APIKey.h"

namespace ruvel {
namespace {

using ParseKind = APIKey::ParseError::Kind;

struct ParseCase {
    std::string input;
    ParseKind kind;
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
                         testing::Values(ParseCase{"", ParseKind::empty}, ParseCase{" \t\r\n\u3000", ParseKind::empty},
                                         ParseCase{"sk-a b", ParseKind::unexpectedCharacters},
                                         ParseCase{"sk-a\nb", ParseKind::unexpectedCharacters},
                                         ParseCase{"sk-\u00E9", ParseKind::unexpectedCharacters},
                                         ParseCase{"sk-\x7f", ParseKind::unexpectedCharacters},
                                         ParseCase{std::string(513, 'k'), ParseKind::unexpectedCharacters}));

TEST(APIKey, ParsesTrimmedKey) {
    EXPECT_EQ(APIKey::parsing("  sk-test-123 \r\n").expose(), "sk-test-123");
    EXPECT_EQ(APIKey::parsing(std::string(512, 'k')).expose().size(), 512u);
    EXPECT_EQ(APIKey::parsing("!~"), APIKey::parsing(" !~ "));
}

TEST(APIKey, ErrorTexts) {
    EXPECT_EQ(APIKey::ParseError(ParseKind::empty).description(), "the key is empty");
    EXPECT_EQ(APIKey::ParseError(ParseKind::unexpectedCharacters).description(),
              "the key contains unexpected characters");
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
