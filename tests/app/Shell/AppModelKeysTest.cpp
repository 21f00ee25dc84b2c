#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Config/SettingsStore.h"
#include "Shell/CoreCoordinator.h"
#include "Speech/SpeechModelError.h"
#include "Support/FakeModelServices.h"
#include "Support/ModelListStates.h"
#include "Support/ModelOverArchive.h"

namespace ruvel {
namespace {

const ModelListKey anthropicText{ModelProvider::anthropic, ModelCapability::text};
const ModelListKey anthropicSpeech{ModelProvider::anthropic, ModelCapability::speech};

std::vector<ModelInfo> models(const std::vector<std::string>& ids) {
    std::vector<ModelInfo> made;
    for (const std::string& id : ids) made.push_back({id, std::nullopt, std::nullopt, std::nullopt});
    return made;
}

ModelListState loaded(const std::vector<std::string>& ids) { return {ModelListState::Loaded{models(ids)}}; }

ModelListState failed(std::string text) { return {ModelListState::Failed{std::move(text)}}; }

using test::loading;
using test::thrown;

class AppModelKeys : public test::ModelOverArchive {
protected:
    void SetUp() override { make(); }

    std::optional<ModelListState> list(const ModelListKey& key) const {
        const auto found = model->modelLists.get().find(key);
        if (found == model->modelLists.get().end()) return std::nullopt;
        return found->second;
    }

    // Lets the held call of `operation` return `answer` once the executor has made it.
    template <class T>
    void answerHeld(const std::string& operation, T answer) {
        ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() > 0; }));
        ASSERT_TRUE(seams.coordinator->release(operation, std::move(answer)));
    }

    // Runs a key job to its end: the coordinator's report ends with `problem`.
    void keyJob(const std::function<void()> start, std::optional<JobProblem> problem = std::nullopt) {
        seams.coordinator->jobProblem = std::move(problem);
        seams.coordinator->snapshotAnswer.takenAt = Timestamp(++mark, 0);
        start();
        ASSERT_TRUE(executor.runUntil([&] { return model->snapshot.get()->takenAt == Timestamp(mark, 0); }));
        seams.coordinator->jobProblem = std::nullopt;
    }
};

TEST_F(AppModelKeys, AListLoadsOnceAndAForcedReloadOutdatesTheLoadInFlight) {
    seams.coordinator->hold("models");
    model->loadModels(anthropicText, false);
    model->loadModels(anthropicText, false);
    EXPECT_EQ(list(anthropicText), loading());
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    settle();
    EXPECT_EQ(seams.log->count("models"), 1u);

    model->loadModels(anthropicText, true);
    EXPECT_EQ(list(anthropicText), loading());
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 2; }));
    ASSERT_TRUE(seams.coordinator->releaseNewest("models", models({"second"})));
    ASSERT_TRUE(executor.runUntil([&] { return list(anthropicText) == loaded({"second"}); }));
    ASSERT_TRUE(seams.coordinator->release("models", models({"first"})));
    settle();
    EXPECT_EQ(list(anthropicText), loaded({"second"}));
    // Two loads and the drop between them.
    EXPECT_EQ(model->modelListGeneration[anthropicText], 3);

    // A loaded list is reused.
    model->loadModels(anthropicText, false);
    settle();
    EXPECT_EQ(seams.log->count("models"), 2u);
}

TEST_F(AppModelKeys, AFailedListLoadsAgain) {
    seams.coordinator->hold("models");
    model->loadModels(anthropicText, false);
    answerHeld("models", thrown(ModelListError(ModelListError::NoKey{ModelProvider::anthropic})));
    ASSERT_TRUE(executor.runUntil([&] { return list(anthropicText) == failed("Could not load the models"); }));
    model->loadModels(anthropicText, false);
    answerHeld("models", models({"claude"}));
    ASSERT_TRUE(executor.runUntil([&] { return list(anthropicText) == loaded({"claude"}); }));
    EXPECT_EQ(seams.log->only({"models"}),
              (std::vector<std::string>{"models(anthropic, text)", "models(anthropic, text)"}));
}

TEST_F(AppModelKeys, AKeyJobClosesTheFieldAndLoadsTheListsAgainOnlyWhenItSucceeds) {
    use();
    struct Case {
        const char* name;
        bool save;
        std::optional<JobProblem> problem;
        bool fieldOpen;
        bool listsKept;
    };
    const Case cases[] = {
        {"a refused save", true, JobProblem::keyRejected(ModelProvider::anthropic), true, true},
        {"a save", true, std::nullopt, false, false},
        {"a refused removal", false, JobProblem(JobProblem::Kind::locked), true, true},
        // The field of a removed key closes with the refresh that finds no key.
        {"a removal", false, std::nullopt, true, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        model->modelLists.set({{anthropicText, loaded({"claude"})},
                               {anthropicSpeech, failed("Could not load the models")},
                               {{ModelProvider::openai, ModelCapability::text}, loaded({"gpt"})}});
        model->editingModelKeys.set({ModelProvider::anthropic});
        const std::size_t loads = seams.log->count("models");
        seams.coordinator->hold(row.save ? "saveModelKey" : "removeModelKey");
        if (row.save) {
            model->saveModelKey(ModelProvider::anthropic, "sk-ant-typed");
        } else {
            model->removeModelKey(ModelProvider::anthropic);
        }
        EXPECT_EQ(model->modelKeyJobProvider.get(), ModelProvider::anthropic);
        seams.coordinator->snapshotAnswer.takenAt = Timestamp(++mark, 0);
        JobReport report =
            JobReport::ending(row.save ? JobKind::saveModelKey : JobKind::removeModelKey, JobOrigin::user, row.problem);
        answerHeld(row.save ? "saveModelKey" : "removeModelKey", report);
        ASSERT_TRUE(executor.runUntil([&] { return model->snapshot.get()->takenAt == Timestamp(mark, 0); }));
        EXPECT_FALSE(model->modelKeyJobProvider.get().has_value());
        EXPECT_EQ(model->editingModelKeys.get().contains(ModelProvider::anthropic), row.fieldOpen);
        if (row.listsKept) {
            EXPECT_EQ(list(anthropicText), loaded({"claude"}));
            EXPECT_EQ(list(anthropicSpeech), failed("Could not load the models"));
        } else {
            // Dropped, then asked for again by the refresh that found the provider still ready.
            ASSERT_TRUE(executor.runUntil([&] { return seams.log->count("models") == loads + 2; }));
            // Their answers land before the next row sets the lists: a late one would overwrite its own.
            ASSERT_TRUE(executor.runUntil([&] {
                return list(anthropicText).has_value() && list(anthropicText) != loading() &&
                       list(anthropicSpeech).has_value() && list(anthropicSpeech) != loading();
            }));
        }
        EXPECT_EQ(list({ModelProvider::openai, ModelCapability::text}), loaded({"gpt"}));
        EXPECT_EQ(model->message.get(), row.problem ? std::optional(row.problem->description()) : std::nullopt);
    }
    EXPECT_EQ(seams.log->only({"saveModelKey", "removeModelKey"}),
              (std::vector<std::string>{"saveModelKey(anthropic)", "saveModelKey(anthropic)",
                                        "removeModelKey(anthropic)", "removeModelKey(anthropic)"}));
}

TEST_F(AppModelKeys, NoKeyJobWhileAnotherJobRuns) {
    model->running.set(JobKind::sync);
    model->message.set("X");
    model->saveModelKey(ModelProvider::openai, "sk-typed");
    model->removeModelKey(ModelProvider::openai);
    settle();
    EXPECT_FALSE(model->modelKeyJobProvider.get().has_value());
    EXPECT_EQ(model->message.get(), "X");
    EXPECT_EQ(seams.log->count("saveModelKey") + seams.log->count("removeModelKey"), 0u);
}

TEST_F(AppModelKeys, TheElevenLabsKeyForgetsTheBalanceAndASavedOneReadsItWhenElevenLabsTranscribes) {
    LiveBalance old;
    old.balance.tier = "old";
    LiveBalance fresh;
    fresh.balance.tier = "fresh";
    seams.coordinator->liveBalanceAnswer = fresh;
    struct Case {
        const char* name;
        bool save;
        bool enabled;
        ModelProvider engine;
        std::optional<LiveBalance> balance;
    };
    const Case cases[] = {
        {"removed", false, true, ModelProvider::elevenlabs, std::nullopt},
        {"saved while transcription is off", true, false, ModelProvider::elevenlabs, std::nullopt},
        {"saved while another engine transcribes", true, true, ModelProvider::openai, std::nullopt},
        {"saved while ElevenLabs transcribes", true, true, ModelProvider::elevenlabs, fresh},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        use([&](Settings& s) {
            s.transcription.enabled = row.enabled;
            s.transcription.engine = row.engine;
        });
        model->liveBalance.set(old);
        const std::size_t reads = seams.log->count("liveBalance");
        keyJob([&] {
            if (row.save) {
                model->saveModelKey(ModelProvider::elevenlabs, "el-typed");
            } else {
                model->removeModelKey(ModelProvider::elevenlabs);
            }
        });
        if (row.balance) {
            ASSERT_TRUE(executor.runUntil([&] { return !model->balanceRefreshing.get() && model->liveBalance.get(); }));
        } else {
            settle();
        }
        EXPECT_EQ(model->liveBalance.get(), row.balance);
        EXPECT_EQ(seams.log->count("liveBalance"), reads + (row.balance ? 1 : 0));
    }
}

TEST_F(AppModelKeys, OneBalanceReadingAtATime) {
    seams.coordinator->hold("liveBalance");
    const std::size_t reads = seams.log->count("liveBalance");
    auto first = spawn(executor, model->refreshBalance());
    auto second = spawn(executor, model->refreshBalance());
    ASSERT_TRUE(executor.runUntil([&] { return second.isDone() && seams.coordinator->waiting() == 1; }));
    EXPECT_TRUE(model->balanceRefreshing.get());
    LiveBalance read;
    read.balance.tier = "creator";
    ASSERT_TRUE(seams.coordinator->release("liveBalance", std::optional<LiveBalance>(read)));
    ASSERT_TRUE(executor.runUntil([&] { return first.isDone(); }));
    EXPECT_FALSE(model->balanceRefreshing.get());
    EXPECT_EQ(model->liveBalance.get(), read);
    EXPECT_EQ(seams.log->count("liveBalance"), reads + 1);
}

class AppModelSpeechModel : public AppModelKeys {
protected:
    const SpeechModelDownload none{};

    void SetUp() override {
        AppModelKeys::SetUp();
        model->speechModel.set(
            SpeechModelStatus::make("m", true, SpeechModelFiles::State::notDownloaded(), std::uint64_t{1000}));
    }

    void report(std::size_t download, SpeechModelDownload value) {
        seams.coordinator->downloadProgress(download)(value);
    }
    // Waits for the end of the download: the status and the snapshot read again.
    void awaitEnd() {
        ASSERT_TRUE(executor.runUntil([&] { return !model->speechDownloadTask.has_value(); }));
        ASSERT_TRUE(executor.runUntil([&] { return model->snapshot.get()->takenAt == Timestamp(mark, 0); }));
    }
    void startHeld(const std::string& modelID) {
        seams.coordinator->hold("downloadSpeechModel");
        seams.coordinator->snapshotAnswer.takenAt = Timestamp(++mark, 0);
        model->downloadSpeechModel(modelID);
        ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    }
};

TEST_F(AppModelSpeechModel, ASecondStartIsIgnoredAndTheFirstKeepsShowingItsProgress) {
    model->speechModelError.set("Download failed: before");
    startHeld("m");
    EXPECT_FALSE(model->speechModelError.get().has_value());
    EXPECT_EQ(model->speechDownload.get(), (SpeechModelDownload{0, 1000}));
    report(0, {10, 1000});
    ASSERT_TRUE(executor.runUntil([&] { return model->speechDownload.get() == SpeechModelDownload{10, 1000}; }));

    model->downloadSpeechModel("other");
    report(0, {20, 1000});
    ASSERT_TRUE(executor.runUntil([&] { return model->speechDownload.get() == SpeechModelDownload{20, 1000}; }));
    EXPECT_EQ(seams.log->count("downloadSpeechModel"), 1u);

    ASSERT_TRUE(seams.coordinator->release("downloadSpeechModel", SpeechModelFiles::State::ready()));
    awaitEnd();
    EXPECT_FALSE(model->speechDownload.get().has_value());
    EXPECT_FALSE(model->speechModelError.get().has_value());
    EXPECT_EQ(seams.log->only({"speechModelStatus"}), std::vector<std::string>{"speechModelStatus(m)"});
    // The status as the coordinator read it.
    EXPECT_EQ(model->speechModel.get()->state, SpeechModelFiles::State::notDownloaded());
    EXPECT_FALSE(model->speechModel.get()->bytes.has_value());
}

TEST_F(AppModelSpeechModel, ACancelledDownloadEndsWithoutATextAndReadsTheStatusAgain) {
    startHeld("m");
    model->cancelSpeechDownload();
    awaitEnd();
    EXPECT_EQ(seams.log->count("abandoned"), 1u);
    EXPECT_FALSE(model->speechModelError.get().has_value());
    EXPECT_FALSE(model->speechDownload.get().has_value());
    EXPECT_EQ(seams.log->only({"speechModelStatus"}), std::vector<std::string>{"speechModelStatus(m)"});
}

TEST_F(AppModelSpeechModel, AFailedDownloadSaysWhy) {
    startHeld("m");
    ASSERT_TRUE(seams.coordinator->release("downloadSpeechModel", thrown(SpeechModelError::status(503))));
    awaitEnd();
    EXPECT_EQ(model->speechModelError.get(), "Download failed: Hugging Face returned HTTP 503");
    EXPECT_FALSE(model->speechDownload.get().has_value());
    EXPECT_EQ(seams.log->count("speechModelStatus"), 1u);
}

TEST_F(AppModelSpeechModel, ProgressOfAnEndedDownloadNeverShows) {
    startHeld("m");
    ASSERT_TRUE(seams.coordinator->release("downloadSpeechModel", SpeechModelFiles::State::ready()));
    awaitEnd();
    // Between two downloads.
    report(0, {50, 1000});
    executor.runPending();
    EXPECT_FALSE(model->speechDownload.get().has_value());

    model->speechModel.set(
        SpeechModelStatus::make("m", true, SpeechModelFiles::State::notDownloaded(), std::uint64_t{800}));
    startHeld("m");
    report(0, {60, 1000});
    executor.runPending();
    EXPECT_EQ(model->speechDownload.get(), (SpeechModelDownload{0, 800}));
    report(1, {5, 800});
    ASSERT_TRUE(executor.runUntil([&] { return model->speechDownload.get() == SpeechModelDownload{5, 800}; }));
    ASSERT_TRUE(seams.coordinator->release("downloadSpeechModel", SpeechModelFiles::State::ready()));
    awaitEnd();
}

TEST_F(AppModelSpeechModel, OnlyTheLastReadingAskedForIsApplied) {
    const auto status = [](const char* id) {
        return SpeechModelStatus::make(id, true, SpeechModelFiles::State::ready(), std::nullopt);
    };
    seams.coordinator->hold("speechModelStatus");
    auto first = spawn(executor, model->refreshSpeechModel("a"));
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    auto second = spawn(executor, model->refreshSpeechModel("b"));
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 2; }));
    ASSERT_TRUE(seams.coordinator->releaseNewest("speechModelStatus", status("b")));
    ASSERT_TRUE(executor.runUntil([&] { return second.isDone(); }));
    ASSERT_TRUE(seams.coordinator->release("speechModelStatus", status("a")));
    ASSERT_TRUE(executor.runUntil([&] { return first.isDone(); }));
    EXPECT_EQ(model->speechModel.get()->modelID, "b");
}

TEST_F(AppModelSpeechModel, ARemovalThatFindsTheModelsBusySaysSoAndReadsTheStatusAgain) {
    model->speechModelError.set("Download failed: before");
    seams.coordinator->hold("removeSpeechModels");
    seams.coordinator->snapshotAnswer.takenAt = Timestamp(++mark, 0);
    auto removal = spawn(executor, model->removeSpeechModels("m"));
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    EXPECT_FALSE(model->speechModelError.get().has_value());
    ASSERT_TRUE(seams.coordinator->release("removeSpeechModels", thrown(SpeechModelError::busy())));
    ASSERT_TRUE(executor.runUntil([&] { return removal.isDone(); }));
    EXPECT_EQ(model->speechModelError.get(), "Not removed: another download or job is running");
    EXPECT_EQ(seams.log->only({"speechModelStatus"}), std::vector<std::string>{"speechModelStatus(m)"});
    EXPECT_EQ(model->snapshot.get()->takenAt, Timestamp(mark, 0));

    seams.coordinator->hold("removeSpeechModels");
    auto again = spawn(executor, model->removeSpeechModels("m"));
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    ASSERT_TRUE(seams.coordinator->release("removeSpeechModels", true));
    ASSERT_TRUE(executor.runUntil([&] { return again.isDone(); }));
    EXPECT_FALSE(model->speechModelError.get().has_value());
}

// The job coordinator itself, against a local model server that has quit and
// an OpenAI key file that cannot be read.
TEST(AppModelKeysWithTheCoordinator, TheTwoTextsOfAListThatCannotLoad) {
    test::TempDir temp;
    test::ManualExecutor executor;
    test::FakeSeams seams;
    test::FakeLocalServer local;
    local.server.stopListening();
    const std::filesystem::path home = temp / "home";
    const std::filesystem::path app = temp / "app";
    Settings settings;
    settings.dataDir = (temp / "archive").string();
    settings.transcription.enabled = false;
    settings.processing.localBase = local.base();
    SettingsStore::write(settings, app / "settings.json", home);
    std::filesystem::create_directories(app / "openai.key");

    AppSeams bundle = seams.make(&executor);
    bundle.makeCoordinator = [](Config config, SyncCoordinator::Dependencies dependencies) {
        return std::make_unique<CoreCoordinator>(std::move(config), std::move(dependencies));
    };
    AppModel model({{"HOME", home.string()}, {"RUVEL_HOME", app.string()}}, std::move(bundle));
    ASSERT_TRUE(executor.runUntil([&] { return model.startup().isDone(); }));

    const ModelListKey localText{ModelProvider::local, ModelCapability::text};
    const ModelListKey openaiText{ModelProvider::openai, ModelCapability::text};
    model.loadModels(localText, false);
    model.loadModels(openaiText, false);
    ASSERT_TRUE(executor.runUntil([&] {
        const auto& lists = model.modelLists.get();
        return lists.at(localText) != loading() && lists.at(openaiText) != loading();
    }));
    EXPECT_EQ(model.modelLists.get().at(localText), failed("The server is not running"));
    EXPECT_EQ(model.modelLists.get().at(openaiText), failed("Could not load the models"));
}

}  // namespace
}  // namespace ruvel
