/*
 * Lays out month folders on disk and checks which one the archive picks for the recording "rec".
 * The table test builds a new archive for each row, lets the row's setUp place folders and name
 * the current one, then compares choice() with the expected path and free flag. It then puts the
 * same question to folder(), which must answer with the same path. The rows cover three concerns:
 * what happens to a suffix, who owns a folder, and when a number such as -2 is added. A separate
 * test covers the time zone.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ArchiveFixture.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using test::manifestFor;

// The expected names start with 2025-03-14_0930, so the seconds (20) are dropped and the fixture's
// archive reads this instant at offset zero.
const char* const choiceStart = "2025-03-14T09:30:20Z";

TEST(FolderChoice, Table) {
    struct Case {
        const char* name;
        // Lays out the month folder; answers the current folder, if any.
        std::function<std::optional<fs::path>(test::ArchiveFixture&)> setUp;
        const char* expected;  // relative to the root
        // True in the rows where the chosen path does not exist yet, false where it names a folder
        // already on disk.
        bool free;
    };
    // The default id is the one the loop asks for. own("other") has the same start, so the id is
    // what separates the two recordings.
    auto own = [](const char* id = "rec") { return manifestFor(id, choiceStart); };
    const Case cases[] = {
        {"empty month", [](auto&) { return std::nullopt; }, "2025/03/2025-03-14_0930", true},
        {"moved from another month keeps its suffix",
         [&](test::ArchiveFixture& f) -> std::optional<fs::path> {
             return f.folderWith("2024/12/2024-12-01_1000 Budget talk", own());
         },
         "2025/03/2025-03-14_0930 Budget talk", true},
        {"a folder the user named keeps no suffix",
         [&](test::ArchiveFixture& f) -> std::optional<fs::path> { return f.folderWith("2024/12/My talk", own()); },
         "2025/03/2025-03-14_0930", true},
        {"current folder in place, whatever its suffix",
         [&](test::ArchiveFixture& f) -> std::optional<fs::path> {
             return f.folderWith("2025/03/2025-03-14_0930 Old title", own());
         },
         "2025/03/2025-03-14_0930 Old title", false},
        {"current folder spelled another way",
         [&](test::ArchiveFixture& f) -> std::optional<fs::path> {
             // Created under the plain path but handed over in another spelling. Paths compare
             // element by element, so the expected value shows that the caller's spelling comes
             // back unnormalized.
             f.folderWith("2025/03/2025-03-14_0930 T", own());
             return f.root / "2025/../2025/03/./2025-03-14_0930 T";
         },
         "2025/../2025/03/./2025-03-14_0930 T", false},
        {"identity held by another recording",
         [&](test::ArchiveFixture& f) {
             f.folderWith("2025/03/2025-03-14_0930", own("other"));
             return std::nullopt;
         },
         "2025/03/2025-03-14_0930-2", true},
        {"own folder found by its manifest",
         [&](test::ArchiveFixture& f) {
             f.folderWith("2025/03/2025-03-14_0930 A", own("other"));
             // A and B share one identity and no current folder is given, so the id inside the
             // manifest has to decide.
             f.folderWith("2025/03/2025-03-14_0930 B", own());
             return std::nullopt;
         },
         "2025/03/2025-03-14_0930 B", false},
        {"own folder under the second number",
         [&](test::ArchiveFixture& f) {
             f.folderWith("2025/03/2025-03-14_0930", own("other"));
             f.folderWith("2025/03/2025-03-14_0930-2", own());
             return std::nullopt;
         },
         "2025/03/2025-03-14_0930-2", false},
        {"back to the first number once it is gone",
         [&](test::ArchiveFixture& f) -> std::optional<fs::path> {
             // Nothing holds the first number here, so -2 is dropped while the suffix " Talk"
             // stays.
             return f.folderWith("2025/03/2025-03-14_0930-2 Talk", own());
         },
         "2025/03/2025-03-14_0930 Talk", true},
        {"a folder without manifest is taken over",
         [&](test::ArchiveFixture& f) {
             f.emptyFolder("2025/03/2025-03-14_0930 Crash");
             return std::nullopt;
         },
         "2025/03/2025-03-14_0930 Crash", false},
        {"no takeover while the recording has a folder",
         [&](test::ArchiveFixture& f) -> std::optional<fs::path> {
             // This empty folder would be taken over if the recording had none. With a current
             // folder in 2024/12 it merely blocks the first number.
             f.emptyFolder("2025/03/2025-03-14_0930");
             return f.folderWith("2024/12/2024-12-01_1000", own());
         },
         "2025/03/2025-03-14_0930-2", true},
        {"an unparsable manifest belongs to someone",
         [&](test::ArchiveFixture& f) {
             f.folderWithText("2025/03/2025-03-14_0930", "{");
             return std::nullopt;
         },
         "2025/03/2025-03-14_0930-2", true},
        {"a manifest of another schema belongs to someone",
         [&](test::ArchiveFixture& f) {
             Manifest future = own();
             // The id is still "rec", yet an unknown schema version keeps the folder from counting
             // as the recording's own.
             future.schemaVersion = 3;
             f.folderWith("2025/03/2025-03-14_0930", future);
             return std::nullopt;
         },
         "2025/03/2025-03-14_0930-2", true},
        {"a file with the identity belongs to someone",
         [&](test::ArchiveFixture& f) {
             test::writeFile(f.root / "2025/03/2025-03-14_0930", "");
             return std::nullopt;
         },
         "2025/03/2025-03-14_0930-2", true},
        {"broken and foreign folders of one identity: taken",
         [&](test::ArchiveFixture& f) {
             // Folder A alone would be taken over. B, owned by another recording, makes the whole
             // identity taken, hence -2.
             f.emptyFolder("2025/03/2025-03-14_0930 A");
             f.folderWith("2025/03/2025-03-14_0930 B", own("other"));
             return std::nullopt;
         },
         "2025/03/2025-03-14_0930-2", true},
        {"a current folder that is gone gets made again",
         [&](test::ArchiveFixture& f) -> std::optional<fs::path> {
             f.emptyFolder("2025/03");
             return f.root / "2025/03/2025-03-14_0930 Talk";
         },
         "2025/03/2025-03-14_0930 Talk", true},
    };
    for (const auto& c : cases) {
        // A new archive per row keeps one row's folders from deciding the next row's choice.
        test::ArchiveFixture f;
        std::optional<fs::path> current = c.setUp(f);
        Archive::FolderChoice chosen = f.archive.choice("rec", test::at(choiceStart), current);
        EXPECT_EQ(chosen.folder, f.root / c.expected) << c.name;
        EXPECT_EQ(chosen.free, c.free) << c.name;
        EXPECT_EQ(f.archive.folder("rec", test::at(choiceStart), current), chosen.folder) << c.name;
    }
}

TEST(FolderChoice, ReadsTheMonthInTheArchiveZone) {
    test::TempDir temp;
    // Tokyo is nine hours ahead, so 23:59:59Z on January 31 is 08:59:59 on February 1. Month
    // folder and day both move, and the minute is cut to 0859, not rounded up.
    Archive tokyo(temp / "Plaud", *TimeZone::named("Asia/Tokyo"));
    EXPECT_EQ(tokyo.folder("rec", test::at("2025-01-31T23:59:59Z"), std::nullopt),
              temp / "Plaud/2025/02/2025-02-01_0859");
}

}  // namespace
}  // namespace ruvel
