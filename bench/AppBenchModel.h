#pragma once
// The application model as the application's benchmarks run it: over the
// fakes of the application's tests, its tasks on `executor` (a GuiExecutor of
// this thread, or one forwarding to it; a QCoreApplication must exist), its
// settings in `folder` pointing at the archive `archive`.

#include <QCoreApplication>
#include <QEventLoop>
#include <filesystem>
#include <functional>
#include <memory>

#include "Config/SettingsStore.h"
#include "GuiGap.h"
#include "Shell/AppModel.h"
#include "Support/FakeSeams.h"

namespace ruvel::bench {

struct BenchModel {
    Executor& executor;
    test::FakeSeams seams;
    std::unique_ptr<AppModel> model;

    // `adjust` may change the bundle before the model is made.
    BenchModel(Executor& on, const std::filesystem::path& folder, const std::filesystem::path& archive,
               const std::function<void(AppSeams&)>& adjust = {})
        : executor(on) {
        Settings settings;
        settings.dataDir = archive.string();
        settings.transcription.enabled = false;
        SettingsStore::write(settings, folder / "app" / "settings.json", folder / "home");
        AppSeams bundle = seams.make(&executor);
        if (adjust) adjust(bundle);
        model = std::make_unique<AppModel>(
            Environment{{"HOME", (folder / "home").string()}, {"RUVEL_HOME", (folder / "app").string()}},
            std::move(bundle));
        pumpUntil([this] { return model->startup().isDone(); });
    }

    // Runs a task of the model to its end on the event loop.
    void complete(Task<void> task) {
        auto handle = spawn(executor, std::move(task));
        pumpUntil([&] { return handle.isDone(); });
    }
};

}  // namespace ruvel::bench
