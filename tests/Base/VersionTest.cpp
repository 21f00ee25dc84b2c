/*
 * Checks that the built-in version string has the form of three dotted numbers.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "Base/Version.h"

namespace ruvel {
namespace {

// "major.minor.patch", each a run of digits.
bool isDottedVersion(std::string_view text) {
    int dots = 0;
    bool digitBefore = false;
    for (char c : text) {
        if (c == '.') {
            // Rejects an empty part, as in ".1.2" or "1..2".
            if (!digitBefore) return false;
            ++dots;
            digitBefore = false;
        } else if (c >= '0' && c <= '9') {
            digitBefore = true;
        } else {
            return false;
        }
    }
    // The digit check catches an empty last part: "1.2." has two dots but fails.
    return dots == 2 && digitBefore;
}

TEST(Version, IsTheProjectVersionOfTheBuild) {
    EXPECT_TRUE(isDottedVersion(RuvelCore::version)) << RuvelCore::version;
    // An unfilled placeholder fails at its first '@', so the check above would notice one.
    EXPECT_FALSE(isDottedVersion("@PROJECT_VERSION@"));
}

}  // namespace
}  // namespace ruvel
