#pragma once
// Keeping a recording folder's name in step with its title: the folder
// carries its date-and-time identity, one space and the folder-safe display
// title, but only while its suffix is absent or the one the program wrote
// last, so a name the user gave the folder stays. The rename test is pure;
// the naming never fails, it logs a failed rename or manifest write and
// leaves the recording for the next processing pass.

#include "Archive/Archive.h"

namespace ruvel {

class RefinePass {
public:
    // The manifest has a title or a summary, the folder is named by its
    // identity, and its suffix is missing where one is wanted, or differs
    // from the wanted one while being the one last written.
    static bool needsRename(const LocalRecording& recording);
};

class RefineExecutor {
public:
    // Renames the folder after the display title, records the suffix now in
    // use in the manifest and writes it; returns the recording with its
    // folder and manifest as they now are.
    static LocalRecording nameFolder(const Archive& archive, const LocalRecording& recording);
};

}  // namespace ruvel
