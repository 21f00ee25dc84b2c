/*
 * Checks how a recording's start time and title become folder names and how such a name is taken
 * apart again, mostly with tables of inputs run through the ArchiveLayout functions. A last test
 * covers looking up time zones by name.
 */
#include <gtest/gtest.h>

#include "Archive/ArchiveLayout.h"
#include "ArchiveFixture.h"

namespace ruvel {
namespace {

using test::at;
// For known names only, as the result is dereferenced.
TimeZone zone(const char* id) { return *TimeZone::named(id); }

TEST(ArchiveLayout, RelativePathReadsTheStartInTheArchiveZone) {
    struct Case {
        const char* start;
        const char* zone;
        std::int64_t n;
        const char* path;
    };
    // Seconds are cut, not rounded: 09:30:59.999 gives 0930. The zone is applied before the path
    // is built, so 23:59:59 UTC on 31 January is 08:59 on 1 February in Tokyo and lands in month
    // 02. A number below 2 adds no ending. Kiritimati is 14 hours ahead: 20:00 UTC passes into
    // year 10000 and is held at 2359, while 09:00 UTC becomes 23:00 and stays.
    const Case cases[] = {
        {"2025-03-14T09:30:59.999Z", "UTC", 1, "2025/03/2025-03-14_0930"},
        {"2025-01-31T23:59:59Z", "UTC", 1, "2025/01/2025-01-31_2359"},
        {"2025-01-31T23:59:59Z", "Asia/Tokyo", 1, "2025/02/2025-02-01_0859"},
        {"2024-12-31T23:59:59Z", "Europe/Berlin", 1, "2025/01/2025-01-01_0059"},
        {"2025-01-01T00:30:00Z", "America/New_York", 1, "2024/12/2024-12-31_1930"},
        {"2025-03-14T09:30:00Z", "UTC", 0, "2025/03/2025-03-14_0930"},
        {"2025-03-14T09:30:00Z", "UTC", -4, "2025/03/2025-03-14_0930"},
        {"2025-03-14T09:30:00Z", "UTC", 2, "2025/03/2025-03-14_0930-2"},
        {"2025-03-14T09:30:00Z", "UTC", 10, "2025/03/2025-03-14_0930-10"},
        // Past year 9999 the scan would never look: the last minute it reads instead.
        {"9999-12-31T23:59:59.999999999Z", "UTC", 1, "9999/12/9999-12-31_2359"},
        {"9999-12-31T23:59:59.999999999Z", "UTC", 3, "9999/12/9999-12-31_2359-3"},
        {"9999-12-31T20:00:00Z", "Pacific/Kiritimati", 1, "9999/12/9999-12-31_2359"},
        {"9999-12-31T09:00:00Z", "Pacific/Kiritimati", 1, "9999/12/9999-12-31_2300"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ArchiveLayout::folderRelativePath(at(c.start), zone(c.zone), c.n), c.path)
            << c.start << " " << c.zone;
    }
}

TEST(ArchiveLayout, IdentitySuffixAndLeaf) {
    struct Case {
        const char* leaf;
        const char* identity;
        std::optional<std::string_view> suffix;
    };
    // The first space splits the leaf; a space with nothing after it gives no suffix, and later
    // spaces are kept.
    const Case cases[] = {
        {"2025-03-14_0930", "2025-03-14_0930", std::nullopt},
        {"2025-03-14_0930 ", "2025-03-14_0930", std::nullopt},
        {"2025-03-14_0930-2 Budget  talk ", "2025-03-14_0930-2", "Budget  talk "},
        {"Holiday notes", "Holiday", "notes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ArchiveLayout::identity(c.leaf), c.identity) << c.leaf;
        EXPECT_EQ(ArchiveLayout::suffix(c.leaf), c.suffix) << c.leaf;
    }
    EXPECT_EQ(ArchiveLayout::leaf("2025-03-14_0930", std::nullopt), "2025-03-14_0930");
    EXPECT_EQ(ArchiveLayout::leaf("2025-03-14_0930", ""), "2025-03-14_0930");
    EXPECT_EQ(ArchiveLayout::leaf("2025-03-14_0930", "A b"), "2025-03-14_0930 A b");
}

TEST(ArchiveLayout, WellFormedIdentities) {
    // The shape alone counts: month 13, day 99 and time 9999 pass, as do leading zeros.
    for (const char* good : {"2025-03-14_0930", "2025-03-14_0930-2", "2025-03-14_0930-007", "2025-13-99_9999-0"}) {
        EXPECT_TRUE(ArchiveLayout::isIdentity(good)) << good;
    }
    // The last entry starts with a digit that isn't ASCII. Its literal is split because the escape
    // \xA2 would otherwise take in the digits 025 that follow.
    for (const char* bad : {"", "2025-03-14_093", "2025-03-14_0930-", "2025-03-14_0930x", "2025-03-14_0930 A",
                            "2025-03-14_0930-2a", "2025/03-14_0930", "2025-03-14-0930",
                            "\xD9\xA2"
                            "025-03-14_0930"}) {
        EXPECT_FALSE(ArchiveLayout::isIdentity(bad)) << bad;
    }
}

TEST(ArchiveLayout, StagingName) { EXPECT_EQ(ArchiveLayout::stagingName("abc"), ".abc.new"); }

TEST(TimeZone, UnknownNamesAreRefused) {
    EXPECT_FALSE(TimeZone::named("Mars/Olympus"));
    EXPECT_EQ(zone("Europe/Berlin").id(), "Europe/Berlin");
}

}  // namespace
}  // namespace ruvel
