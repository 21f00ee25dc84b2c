#include <gtest/gtest.h>

#include <filesystem>

#include "Files/CompactPath.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

// Kept as given, joined and compared as the standard path would be, against
// either kind of path on either side.
TEST(CompactPath, BehavesAsThePathItHolds) {
    struct Row {
        const char* compact;
        const char* path;
        bool equal;
    };
    const Row rows[] = {
        {"/archive/2024/03/a", "/archive/2024/03/a", true},
        {"/archive//2024/03/a", "/archive/2024/03/a", true},
        {"/archive/2024/03/a", "/archive/2024/03/b", false},
        {"archive/a", "/archive/a", false},
        {"", "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.compact);
        const CompactPath compact(std::string(row.compact));
        const fs::path path(row.path);
        EXPECT_EQ(compact.native(), row.compact);
        EXPECT_EQ(compact.path(), fs::path(row.compact));
        EXPECT_EQ(compact == path, row.equal);
        EXPECT_EQ(path == compact, row.equal);
        EXPECT_EQ(compact != path, !row.equal);
        EXPECT_EQ(compact == CompactPath(path), row.equal);
        EXPECT_EQ(compact / "file.json", fs::path(row.compact) / "file.json");
    }
}

}  // namespace
}  // namespace ruvel
