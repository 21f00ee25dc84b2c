#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Base/ScopeExit.h"
#include "Jobs/ProcessRunner.h"
#include "Status/MenuSummary.h"
#include "Status/Warning.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

// Qt sets the process locale from the environment at start; the status texts
// must still write their numbers with a point.
TEST(LocaleFreeNumbers, ALocaleWithADecimalCommaChangesNoStatusText) {
    // CI has no generated locales: make the German one from its source into a folder of our own.
    test::TempDir temp;
    const fs::path locales = temp / "locales";
    fs::create_directories(locales);
    const ProcessResult made =
        ProcessRunner(std::chrono::seconds(60))
            .run({"/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", (locales / "de_DE.UTF-8").string()}});
    ASSERT_TRUE(made.succeeded()) << made.stderrText;

    ScopeExit restore([] {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LC_ALL");
        ::unsetenv("LOCPATH");
    });
    ::setenv("LOCPATH", locales.c_str(), 1);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
    char c[16];
    std::snprintf(c, sizeof c, "%.1f", 1.96);
    ASSERT_STREQ(c, "2,0");  // the locale is in effect for C's own formatting

    Snapshot snapshot;
    snapshot.session = {SessionState::Valid{}};
    snapshot.modelKeys[ModelProvider::elevenlabs] = KeyPresence::file;
    snapshot.balance = BalanceInfo{1.96, Timestamp(), std::nullopt, std::nullopt, {}, {}, false};
    const auto list = warnings(snapshot, Settings(), Timestamp(), TimeZone::utc());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].text, "ElevenLabs balance is low: about\u00A02.0\u00A0hours\u00A0left");

    snapshot.balance->hours = 4.5;
    EXPECT_EQ(MenuSummary::of(snapshot, {}, std::nullopt, std::nullopt).detail,
              "0\u00A0recordings ·\u00A00\u00A0waiting ·\u00A0about\u00A04.5\u00A0hours\u00A0left");
}

}  // namespace
}  // namespace ruvel
