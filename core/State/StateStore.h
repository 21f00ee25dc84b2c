#pragma once
// Loads and writes state.json. Loading never fails: a missing file is the
// default state, and so is one that cannot be read or decoded (logged once).
// Writing never overwrites what it could not read: a file that exists but
// cannot be read fails the write with its FileSystemError, and one that reads
// but does not decode is first kept beside it as
// ".state.json.unreadable-<time>" (with "-2", "-3", ... when that copy
// exists: no copy is ever replaced). Writes go through Atomic with mode 0600
// into an application folder kept at 0700; their failures pass on unchanged.
// Every update and save in this process runs under one mutex, so two threads
// changing the file never undo each other's change.

#include <filesystem>
#include <functional>
#include <string>

#include "State/AppState.h"
#include "Time/WallClock.h"

namespace ruvel {

class StateStore {
public:
    explicit StateStore(std::filesystem::path path, WallClock clock = WallClock::system())
        : path_(std::move(path)), clock_(std::move(clock)) {}

    const std::filesystem::path& path() const { return path_; }

    AppState load() const;
    // Loads, applies `body`, writes the result (also when nothing changed)
    // and returns it, all under the process's state mutex: this is the one
    // way to change the file. A failing body writes nothing and its failure
    // passes on. The body must not use a StateStore itself (it would wait for
    // itself).
    AppState update(const std::function<void(AppState&)>& body) const;
    // Replaces the file with `state`, under the same mutex.
    void save(const AppState& state) const;

private:
    struct Existing;
    // The file as a writer finds it; fails when it exists but cannot be read.
    Existing inspect() const;
    void write(const AppState& state, const Existing& existing) const;
    // Keeps the bytes of an undecodable file under a name of their own.
    std::filesystem::path keepCopy(const std::string& bytes) const;

    std::filesystem::path path_;
    WallClock clock_;
};

}  // namespace ruvel
