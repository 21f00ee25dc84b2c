#pragma once
// Where temporary files holding user audio go: a folder only this user can
// enter, never the shared temporary folder itself. Failures are
// FileSystemError, wrapped in a ContextError naming the folder.

#include <filesystem>
#include <string_view>

#include "Base/Environment.h"
#include "Files/FileDescriptor.h"

namespace ruvel {

namespace EnvironmentKey {
inline constexpr std::string_view runtimeFolder = "XDG_RUNTIME_DIR";
inline constexpr std::string_view temporaryFolder = "TMPDIR";
}  // namespace EnvironmentKey

// $XDG_RUNTIME_DIR when it is an absolute path to a folder owned by this user
// with no access for others; otherwise "ruvel-<uid>" in $TMPDIR (when
// absolute, else /tmp), created with mode 0700 and refused when someone else
// owns it. The app chooses it once and hands it to whatever writes there.
std::filesystem::path privateTemporaryFolder(const Environment& environment);

// A new file "<prefix><UUID>" in `folder`, mode 0600, created with
// O_EXCL|O_NOFOLLOW for reading and writing, and unlinked at once: nothing
// is left behind whatever happens next. Fails with FileSystemError "create".
FileDescriptor anonymousPrivateFile(const std::filesystem::path& folder, const std::string& prefix);

}  // namespace ruvel
