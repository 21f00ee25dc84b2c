#pragma once
// Which commands close the tray panel. One that leads elsewhere (the main
// window or one of its panes, the archive in the file manager, the browser
// of a login, the desktop's settings) closes the panel before it acts, as a
// desktop's menu does: left open, the panel would keep the pointer and the
// keys from what the command opened, and the next click there would only
// close it. One that acts in place (a job, the recorder's buttons, the quit)
// keeps it open to show what follows. A recording's start is one of these:
// the recorder may refuse it, and only once the picker of a video opens does
// the panel close (the recording section). Pure.

#include "Status/Warning.h"

namespace ruvel {

// The panel's own commands; its warnings' go by their action.
enum class PanelCommand { openMain, openSettings, openArchive, syncNow, cancelLogin, quit };

bool closesPanel(PanelCommand command);
bool closesPanel(WarningAction action);

}  // namespace ruvel
