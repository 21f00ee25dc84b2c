#pragma once
// The old background agent: a systemd user service (with its timer) that an
// earlier way of running the program installed. The program never installs
// it; it only finds and removes it, asking the user's service manager through
// `systemctl --user` run by a `ProcessRunning`. Reading the status never
// fails; a removal fails only with LegacyAgentError and never touches any file
// but the agent's own two unit files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Base/Error.h"
#include "Jobs/ProcessRunner.h"

namespace ruvel {

struct LegacyAgentStatus {
    bool unitInstalled = false;               // a file (not a folder) lies at the service unit's path
    bool loaded = false;                      // the user's service manager knows the unit
    std::optional<std::string> state;         // its ActiveState, when loaded
    std::optional<std::string> lastExitCode;  // its ExecMainStatus as written, when loaded

    bool isPresent() const { return unitInstalled || loaded; }
    bool operator==(const LegacyAgentStatus&) const = default;
};

struct LegacyRemovalStep {
    struct Run {
        ProcessCommand command;
        bool operator==(const Run&) const = default;
    };
    struct Delete {
        std::filesystem::path file;
        bool operator==(const Delete&) const = default;
    };
    std::variant<Run, Delete> action;

    bool operator==(const LegacyRemovalStep&) const = default;
};

class LegacyAgentError : public ErrorOf<LegacyAgentError> {
public:
    static LegacyAgentError commandFailed(std::string command, std::optional<std::int32_t> exitCode) {
        return {Kind::commandFailed, std::move(command), exitCode};
    }
    static LegacyAgentError cannotDelete(std::string path) { return {Kind::cannotDelete, std::move(path), {}}; }

    enum class Kind { commandFailed, cannotDelete };
    Kind kind() const { return kind_; }
    // The command's description, or the path that could not be deleted.
    const std::string& subject() const { return subject_; }
    // None when the command could not be run at all.
    std::optional<std::int32_t> exitCode() const { return exitCode_; }

    bool operator==(const LegacyAgentError& other) const {
        return kind_ == other.kind_ && subject_ == other.subject_ && exitCode_ == other.exitCode_;
    }

private:
    // "cannot run <command>", "<command> failed with exit code <n>", "cannot delete <path>".
    std::string describe() const;
    LegacyAgentError(Kind kind, std::string subject, std::optional<std::int32_t> exitCode)
        : kind_(kind), subject_(std::move(subject)), exitCode_(exitCode) {
        setDescription(describe());
    }

    Kind kind_;
    std::string subject_;
    std::optional<std::int32_t> exitCode_;
};

class LegacyAgent {
public:
    static constexpr std::string_view label = "net.tovan.ruvel";
    static constexpr std::string_view systemctl = "/usr/bin/systemctl";

    // The agent whose units lie in `unitFolder` (~/.config/systemd/user).
    explicit LegacyAgent(const std::filesystem::path& unitFolder);

    const std::filesystem::path& service() const { return service_; }
    const std::filesystem::path& timer() const { return timer_; }

    // systemctl --user show <service> --property=LoadState,ActiveState,ExecMainStatus
    ProcessCommand showCommand() const;
    // systemctl --user disable --now <timer> <service>: stops both and removes their links.
    ProcessCommand disableCommand() const;
    // systemctl --user daemon-reload, so the manager forgets the deleted units.
    ProcessCommand reloadCommand() const;

    // A file lies at the service unit's path; a link is judged by its target.
    bool unitInstalled() const;
    // When loaded: disable, delete the timer, delete the service, reload.
    // Otherwise only the two deletions.
    std::vector<LegacyRemovalStep> removalSteps(bool loaded) const;

    LegacyAgentStatus status(ProcessRunning& runner, std::stop_token stop = {}) const;
    void remove(ProcessRunning& runner, std::stop_token stop = {}) const;

    // The value of the first line "<name> = <value>" of `text`, trimmed; none without one.
    static std::optional<std::string> field(std::string_view name, std::string_view text);

    bool operator==(const LegacyAgent&) const = default;

private:
    std::filesystem::path service_;
    std::filesystem::path timer_;
};

}  // namespace ruvel
