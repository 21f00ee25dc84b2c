#pragma once
// Renaming without replacing: the step that claims a new name, which fails
// when something exists at the target. Answers the errno instead of throwing,
// so callers can tell a taken name from a file system that cannot do this.

#include <filesystem>

namespace ruvel {

// renameat2 with RENAME_NOREPLACE: 0 or the errno. A plain rename would
// silently replace an empty folder or a file at the target.
int renameNoReplace(const std::filesystem::path& source, const std::filesystem::path& target);

// The answer of an exclusive rename on a file system that cannot do one.
bool cannotRenameExclusively(int code);

}  // namespace ruvel
