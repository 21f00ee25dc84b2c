/*
 * Finds and removes the old systemd user units by combining file checks with systemctl commands.
 * status looks at the service file on disk and asks the service manager about the unit; remove
 * uses its loaded flag to pick the steps from removalSteps and performs them in order. The text
 * helpers at the top serve field, which reads single properties out of the systemctl output.
 */
#include "Jobs/LegacyAgent.h"

#include <sys/stat.h>
#include <unistd.h>

#include "Base/Log.h"
#include "Base/Text.h"

namespace ruvel {

namespace {

ProcessCommand systemctlCommand(std::vector<std::string> arguments) {
    // The option goes in front of the subcommand, so daemon-reload becomes "--user daemon-reload"
    // and addresses the user's manager, not the system's.
    arguments.insert(arguments.begin(), "--user");
    return {std::filesystem::path(LegacyAgent::systemctl), std::move(arguments)};
}

// Lines split at every line break; a CR LF pair is one break, empty lines are dropped.
std::vector<std::u32string> lines(std::string_view text) {
    std::vector<std::u32string> result;
    std::u32string current;
    for (char32_t scalar : scalars(text)) {
        if (isNewline(scalar)) {
            // For a CR LF pair, the CR ends the line and the LF then finds current empty, so no
            // extra line appears.
            if (!current.empty()) result.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before reuse.
            current.clear();
        } else {
            current.push_back(scalar);
        }
    }
    if (!current.empty()) result.push_back(std::move(current));
    return result;
}

// Narrows the range from both ends; a line of blanks alone gives an empty string.
std::u32string trimmedBlanks(std::u32string_view line) {
    std::size_t begin = 0;
    std::size_t end = line.size();
    while (begin < end && isBlank(line[begin])) ++begin;
    while (end > begin && isBlank(line[end - 1])) --end;
    return std::u32string(line.substr(begin, end - begin));
}

std::string utf8(std::u32string_view scalarsText) {
    std::string out;
    for (char32_t scalar : scalarsText) appendScalar(out, scalar);
    return out;
}

// Runs one step of a removal; the first failure ends the removal.
void perform(const LegacyRemovalStep& step, ProcessRunning& runner, std::stop_token stop) {
    if (const auto* run = std::get_if<LegacyRemovalStep::Run>(&step.action)) {
        ProcessResult result;
        try {
            // Two failures are told apart: a command that could not be run throws and is reported
            // without an exit code, while one that ran and failed carries its code.
            result = runner.run(run->command, stop);
        } catch (const Error&) {
            throw LegacyAgentError::commandFailed(run->command.description(), std::nullopt);
        }
        if (!result.succeeded()) throw LegacyAgentError::commandFailed(run->command.description(), result.exitCode);
        Log::app.info("old background agent: %{public}s done", run->command.description());
        return;
    }
    const auto& file = std::get<LegacyRemovalStep::Delete>(step.action).file;
    struct stat info {};
    // lstat looks at the link itself, so a link with a vanished target is still deleted. A file
    // that is not there counts as done, which lets a removal be repeated.
    if (::lstat(file.c_str(), &info) != 0) return;
    // Only a file or a link is ours to delete; a folder in its place stays.
    if (::unlink(file.c_str()) != 0) throw LegacyAgentError::cannotDelete(file.string());
    Log::app.info("old background agent unit %{public}s deleted", file.filename().string());
}

}  // namespace

std::string LegacyAgentError::describe() const {
    switch (kind_) {
    case Kind::commandFailed:
        if (!exitCode_) return "cannot run " + subject_;
        return subject_ + " failed with exit code " + std::to_string(*exitCode_);
    case Kind::cannotDelete: return "cannot delete " + subject_;
    }
    return subject_;
}

LegacyAgent::LegacyAgent(const std::filesystem::path& unitFolder)
    : service_(unitFolder / (std::string(label) + ".service")), timer_(unitFolder / (std::string(label) + ".timer")) {}

ProcessCommand LegacyAgent::showCommand() const {
    return systemctlCommand({"show", service_.filename().string(), "--property=LoadState,ActiveState,ExecMainStatus"});
}

ProcessCommand LegacyAgent::disableCommand() const {
    return systemctlCommand({"disable", "--now", timer_.filename().string(), service_.filename().string()});
}

ProcessCommand LegacyAgent::reloadCommand() const { return systemctlCommand({"daemon-reload"}); }

// stat follows links, so a link whose target is gone counts as not installed.
bool LegacyAgent::unitInstalled() const {
    struct stat info {};
    return ::stat(service_.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Disabling comes first, while systemctl can still read the unit files; reloading comes last, once
// they are gone.
std::vector<LegacyRemovalStep> LegacyAgent::removalSteps(bool loaded) const {
    std::vector<LegacyRemovalStep> steps;
    if (loaded) steps.push_back({LegacyRemovalStep::Run{disableCommand()}});
    steps.push_back({LegacyRemovalStep::Delete{timer_}});
    steps.push_back({LegacyRemovalStep::Delete{service_}});
    if (loaded) steps.push_back({LegacyRemovalStep::Run{reloadCommand()}});
    return steps;
}

LegacyAgentStatus LegacyAgent::status(ProcessRunning& runner, std::stop_token stop) const {
    LegacyAgentStatus status;
    // Read from disk before the manager is asked, so the early returns below still report an
    // installed file.
    status.unitInstalled = unitInstalled();
    ProcessResult result;
    try {
        result = runner.run(showCommand(), stop);
    } catch (const Error&) {
        // No systemctl, or no user manager to answer: nothing is loaded.
        return status;
    }
    // `show` exits 0 for units it has never heard of; only LoadState tells.
    if (!result.succeeded() || field("LoadState", result.stdoutText) != "loaded") return status;
    status.loaded = true;
    status.state = field("ActiveState", result.stdoutText);
    status.lastExitCode = field("ExecMainStatus", result.stdoutText);
    return status;
}

void LegacyAgent::remove(ProcessRunning& runner, std::stop_token stop) const {
    // The status is read once, before the first step. A step that throws ends the loop, so a
    // failed disable leaves both unit files in place.
    for (const auto& step : removalSteps(status(runner, stop).loaded)) perform(step, runner, stop);
}

// For the name ActiveState, the line "ActiveState = active" gives "active". A line
// "ActiveStateX=1" is passed over, because after the name only blanks may precede the equals sign.
// A line with nothing after the sign gives an empty string, not none.
std::optional<std::string> LegacyAgent::field(std::string_view name, std::string_view text) {
    const std::u32string wanted = scalars(name);
    for (const auto& rawLine : lines(text)) {
        const std::u32string line = trimmedBlanks(rawLine);
        // A line shorter than the name compares as different, so the index below stays within the
        // line.
        if (line.compare(0, wanted.size(), wanted) != 0) continue;
        std::size_t at = wanted.size();
        while (at < line.size() && (line[at] == U' ' || line[at] == U'\t')) ++at;
        if (at >= line.size() || line[at] != U'=') continue;
        return utf8(trimmedBlanks(std::u32string_view(line).substr(at + 1)));
    }
    return std::nullopt;
}

}  // namespace ruvel
