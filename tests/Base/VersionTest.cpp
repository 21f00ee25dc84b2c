#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "Base/Version.h"

namespace ruvel {
namespace {

TEST(Version, IsTheProjectVersionOfTheBuild) {
    const std::string version(RuvelCore::version);
    EXPECT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << version;
}

}  // namespace
}  // namespace ruvel
