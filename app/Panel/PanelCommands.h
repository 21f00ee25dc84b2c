#pragma once
// Which commands close the tray panel. One that leads elsewhere (the main
// window or one of its panes, the archive in the file manager, the browser
// of a login, the desktop's settings, the picker of a screen or a window)
// closes the panel before it acts, as a desktop's menu does: left open, the
// panel would keep the pointer and the keys from what the command opened,
// and the next click there would only close it. One that acts in place (a
// job, the recorder's own buttons, the quit) keeps it open to show what
// follows. Pure.

#include "Record/RecordingMode.h"
#include "Status/Warning.h"

namespace ruvel {

// The panel's own commands; its warnings' and its recording section's go by
// their action and mode.
enum class PanelCommand { openMain, openSettings, openArchive, syncNow, cancelLogin, quit };

bool closesPanel(PanelCommand command);
bool closesPanel(WarningAction action);
bool closesPanel(RecordingMode mode);

}  // namespace ruvel
