#include "State/StateStore.h"

#include <cerrno>
#include <mutex>
#include <optional>
#include <set>

#include "Base/FileSystemError.h"
#include "Base/Log.h"
#include "Files/Atomic.h"
#include "Files/FileAccess.h"
#include "JSON/SerdeJSON.h"

namespace ruvel {

namespace {

// Copies of undecodable files made within one second; more mean a loop.
constexpr int maxCopiesPerInstant = 1000;

// Readers load the file many times per run: each problem is logged once per process.
void logOnce(const std::filesystem::path& file, const std::string& problem) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    {
        std::lock_guard lock(mutex);
        if (!logged.insert(file.string() + "\n" + problem).second) return;
    }
    Log::state.error("cannot read state.json, using the default state: %s", problem);
}

std::optional<AppState> decoded(const std::string& bytes, std::string* problem) {
    try {
        return json::SerdeJSON::decode<AppState>(bytes);
    } catch (const json::DecodingError& error) {
        if (problem) *problem = error.description();
        return std::nullopt;
    }
}

// Held from the read to the write of every change, whichever file it is:
// changes of state.json are rare and short.
std::mutex& updateMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

struct StateStore::Existing {
    AppState state;
    // The bytes of a file that does not decode, to be kept before it is replaced.
    std::optional<std::string> undecodable;
};

AppState StateStore::load() const {
    std::string bytes;
    try {
        bytes = readWholeFile(path_);
    } catch (const FileSystemError& error) {
        if (error.code() != ENOENT) logOnce(path_, error.description());
        return AppState();
    }
    std::string problem;
    if (auto state = decoded(bytes, &problem)) return std::move(*state);
    logOnce(path_, problem);
    return AppState();
}

StateStore::Existing StateStore::inspect() const {
    std::string bytes;
    try {
        bytes = readWholeFile(path_);
    } catch (const FileSystemError& error) {
        if (error.code() == ENOENT) return {};
        throw;
    }
    if (auto state = decoded(bytes, nullptr)) return {std::move(*state), std::nullopt};
    if (bytes.empty()) return {};
    return {AppState(), std::move(bytes)};
}

void StateStore::write(const AppState& state, const Existing& existing) const {
    std::string bytes = json::SerdeJSON::encodePretty(state, false);
    if (path_.has_parent_path()) ensurePrivateFolder(path_.parent_path());
    if (existing.undecodable) {
        const auto copy = keepCopy(*existing.undecodable);
        Log::state.error("state.json cannot be decoded; kept a copy as %{public}s before replacing it",
                         copy.filename().string());
    }
    Atomic::write(bytes, path_, Atomic::secretMode);
}

// ".state.json.unreadable-<time>", or with "-2", "-3", ... after it when
// that name is taken: an earlier copy is never replaced.
std::filesystem::path StateStore::keepCopy(const std::string& bytes) const {
    std::string base = ".";
    base.append(path_.filename().string()).append(".unreadable-").append(clock_.now().rfc3339());
    for (int n = 1;; ++n) {
        std::string name = base;
        if (n > 1) name.append("-").append(std::to_string(n));
        const auto copy = path_.parent_path() / name;
        try {
            Atomic::create(bytes, copy, Atomic::secretMode);
            return copy;
        } catch (const FileSystemError& error) {
            if (error.code() != EEXIST || n == maxCopiesPerInstant) throw;
        }
    }
}

AppState StateStore::update(const std::function<void(AppState&)>& body) const {
    std::lock_guard lock(updateMutex());
    Existing existing = inspect();
    AppState state = existing.state;
    body(state);
    write(state, existing);
    return state;
}

void StateStore::save(const AppState& state) const {
    std::lock_guard lock(updateMutex());
    write(state, inspect());
}

}  // namespace ruvel
