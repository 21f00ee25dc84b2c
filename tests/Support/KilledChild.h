#pragma once
// A piece of work in a child process that is killed (SIGKILL, as by kill -9)
// at a chosen moment, for tests of what an interrupted writer leaves behind
// and what the next run makes of it.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>

namespace ruvel::test {

// Runs `work` in a forked child and kills it `after` once `ready` holds (at
// once without one; `ready` is asked every 200 us for at most 30 s), unless
// the child has ended by then. True when the kill ended it.
bool runKilledAfter(const std::function<void()>& work, std::chrono::microseconds after,
                    const std::function<bool()>& ready = {});

// The files below `root`, at any depth, that an interrupted write leaves:
// Atomic's temporaries (".<name>.tmp-XXXXXXXX") and ".part" files.
std::size_t leftoverTemporaries(const std::filesystem::path& root);

}  // namespace ruvel::test
