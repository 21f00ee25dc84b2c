#pragma once
// A coordinator over a temporary home and application folder, with waits that
// return at once and every request going to the fakes a test points it at.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Jobs/SyncCoordinator.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace ruvel::test {

class CoordinatorFixture : public ::testing::Test {
protected:
    TempDir temp;
    LogCapture log;

    Config baseConfig() const {
        Config config = Config::defaults(temp / "home", temp / "app");
        config.paths.archive = temp / "home" / "Plaud";
        return config;
    }
    SyncCoordinator::Dependencies baseDeps() const {
        SyncCoordinator::Dependencies deps;
        deps.trash = Trash([](const std::filesystem::path&) {});
        deps.sleeper = Sleeper::none();
        return deps;
    }
    std::filesystem::path appFolder() const { return temp / "app"; }
};

}  // namespace ruvel::test
