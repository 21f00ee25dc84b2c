#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>

#include "Jobs/LegacyAgent.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

// Answers each command with the next scripted result, or fails to start it.
class ScriptedRunner : public ProcessRunning {
public:
    std::deque<std::optional<ProcessResult>> answers;
    std::vector<ProcessCommand> commands;

    ProcessResult run(const ProcessCommand& command, std::stop_token) override {
        commands.push_back(command);
        std::optional<ProcessResult> answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (!answer) throw ProcessRunError(ProcessRunError::Kind::cannotStart, command.description(), ENOENT);
        return *answer;
    }
};

ProcessResult shown(std::string loadState) {
    return {0, "LoadState=" + loadState + "\nActiveState=active\nExecMainStatus=0\n", ""};
}

TEST(LegacyAgentField, ReadsTheFirstNameEqualsValueLine) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"state", "state = running", "running"},
        {"state", "\tstate\t=\trunning\t", "running"},
        {"state", "  state =", ""},
        {"state", "pid = 5\nnothing else", std::nullopt},
        {"state", "state = first\nstate = second", "first"},
        {"last exit code", "last exit code = 1: a=b", "1: a=b"},
        {"last exit code", "last exit codes = 1", std::nullopt},
        {"state", "states = 1\r\nstate = x\r\n", "x"},
        {"state", "\r\n\r\nstate=y", "y"},
        {"LoadState", "Id=x\x0bLoadState=loaded\xe2\x80\xa8", "loaded"},
        {"state", "state", std::nullopt},
        {"state", "state: running", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(LegacyAgent::field(row.name, row.text), row.value);
    }
}

class LegacyAgentFiles : public ::testing::Test {
protected:
    test::TempDir temp;
    LegacyAgent agent{temp.path()};
    ScriptedRunner runner;
    test::LogCapture log;
};

TEST_F(LegacyAgentFiles, CommandsNameTheUserUnits) {
    EXPECT_EQ(agent.service(), temp / "net.tovan.ruvel.service");
    EXPECT_EQ(agent.timer(), temp / "net.tovan.ruvel.timer");
    EXPECT_EQ(agent.showCommand().description(),
              "/usr/bin/systemctl --user show net.tovan.ruvel.service --property=LoadState,ActiveState,ExecMainStatus");
    EXPECT_EQ(agent.disableCommand().description(),
              "/usr/bin/systemctl --user disable --now net.tovan.ruvel.timer net.tovan.ruvel.service");
    EXPECT_EQ(agent.reloadCommand().description(), "/usr/bin/systemctl --user daemon-reload");
}

TEST_F(LegacyAgentFiles, StatusFromTheServiceManager) {
    test::writeFile(agent.service(), "[Service]\n");
    runner.answers = {shown("loaded")};
    EXPECT_EQ(agent.status(runner), (LegacyAgentStatus{true, true, "active", "0"}));

    // `show` answers 0 for a unit it does not know.
    runner.answers = {shown("not-found")};
    EXPECT_EQ(agent.status(runner), (LegacyAgentStatus{true, false, std::nullopt, std::nullopt}));

    runner.answers = {ProcessResult{1, "LoadState=loaded\n", ""}};
    EXPECT_FALSE(agent.status(runner).loaded);

    runner.answers = {std::nullopt};
    const auto withoutManager = agent.status(runner);
    EXPECT_EQ(withoutManager, (LegacyAgentStatus{true, false, std::nullopt, std::nullopt}));
    EXPECT_TRUE(withoutManager.isPresent());
}

TEST_F(LegacyAgentFiles, AFolderAtTheUnitPathIsNoUnit) {
    std::filesystem::create_directory(agent.service());
    runner.answers = {std::nullopt};
    EXPECT_FALSE(agent.status(runner).isPresent());
}

TEST_F(LegacyAgentFiles, RemovalOfALoadedAgent) {
    test::writeFile(agent.service(), "[Service]\n");
    test::writeFile(agent.timer(), "[Timer]\n");
    runner.answers = {shown("loaded"), ProcessResult{}, ProcessResult{}};
    agent.remove(runner);
    EXPECT_EQ(runner.commands,
              (std::vector<ProcessCommand>{agent.showCommand(), agent.disableCommand(), agent.reloadCommand()}));
    EXPECT_FALSE(std::filesystem::exists(agent.service()));
    EXPECT_FALSE(std::filesystem::exists(agent.timer()));
    EXPECT_EQ(log.lines("app").size(), 4u);
}

TEST_F(LegacyAgentFiles, AFailedDisableLeavesTheUnits) {
    test::writeFile(agent.service(), "[Service]\n");
    runner.answers = {shown("loaded"), ProcessResult{5, "", "denied"}};
    auto error = test::thrown<LegacyAgentError>([&] { agent.remove(runner); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, LegacyAgentError::commandFailed(agent.disableCommand().description(), 5));
    EXPECT_EQ(error->description(), agent.disableCommand().description() + " failed with exit code 5");
    EXPECT_TRUE(std::filesystem::exists(agent.service()));
}

TEST_F(LegacyAgentFiles, ADisableThatCannotRunHasNoExitCode) {
    runner.answers = {shown("loaded"), std::nullopt};
    auto error = test::thrown<LegacyAgentError>([&] { agent.remove(runner); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "cannot run " + agent.disableCommand().description());
}

TEST_F(LegacyAgentFiles, NothingInstalledRunsOnlyTheStatus) {
    runner.answers = {shown("not-found")};
    agent.remove(runner);
    EXPECT_EQ(runner.commands, std::vector<ProcessCommand>{agent.showCommand()});
    EXPECT_TRUE(log.lines("app").empty());
}

TEST_F(LegacyAgentFiles, ALinkIsDeletedButNeverAFolder) {
    const auto target = temp / "elsewhere.service";
    test::writeFile(target, "[Service]\n");
    std::filesystem::create_symlink(target, agent.service());
    runner.answers = {std::nullopt};
    agent.remove(runner);
    EXPECT_FALSE(std::filesystem::is_symlink(agent.service()));
    EXPECT_TRUE(std::filesystem::exists(target));

    std::filesystem::create_directory(agent.service());
    test::writeFile(agent.service() / "inside", "kept");
    runner.answers = {std::nullopt};
    auto error = test::thrown<LegacyAgentError>([&] { agent.remove(runner); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "cannot delete " + agent.service().string());
    EXPECT_TRUE(std::filesystem::exists(agent.service() / "inside"));
}

}  // namespace
}  // namespace ruvel
