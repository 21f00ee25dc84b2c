#pragma once
// Where recordings go when they leave the archive: a move operation on a
// folder. `Trash::system` is the user's freedesktop.org Trash; a failure
// carries the system's error number when there is one.

#include <filesystem>
#include <functional>

#include "Archive/FreedesktopTrash.h"
#include "Time/TimeZone.h"

namespace ruvel {

struct Trash {
    using Move = std::function<void(const std::filesystem::path& item)>;

    explicit Trash(Move mover) : move(std::move(mover)) {}

    // The user's Trash under $XDG_DATA_HOME, read through `environment`.
    static Trash system(const Environment& environment = processEnvironment(), TimeZone zone = TimeZone::current());

    Move move;
};

}  // namespace ruvel
