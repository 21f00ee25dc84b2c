/*
 * Decides what the "Model files" row shows. currentStatus first drops a status of another model;
 * speechModelRowView then sets the caption and goes through three cases in order: a running
 * download, no usable status, and a status at hand.
 */
#include "Settings/SpeechModelRowState.h"

#include <algorithm>

#include "Base/Text.h"

namespace ruvel {

std::string speechModelID(const SettingsDraft& draft) { return trimmingWhitespace(draft.speech.model); }

const std::optional<SpeechModelStatus>& currentStatus(const SpeechModelRowInput& input) {
    // The function returns a reference, so "none" needs an object that outlives the call.
    // Otherwise the result points into `input` and is valid only as long as that is.
    static const std::optional<SpeechModelStatus> none;
    return input.status && input.status->modelID == input.modelID ? input.status : none;
}

SpeechModelRowView speechModelRowView(const SpeechModelRowInput& input) {
    const std::optional<SpeechModelStatus>& status = currentStatus(input);
    SpeechModelRowView view;
    // An error takes the caption's place even during a download; the first-run note needs a ready
    // model and no download.
    if (input.error) {
        view.caption = input.error;
        view.captionIsError = true;
    } else if (!input.download && status && status->state.kind == SpeechModelFiles::State::Kind::ready) {
        view.caption = std::string(SpeechModelStatus::firstRunNote);
    }
    if (const std::optional<SpeechModelDownload>& running = input.download) {
        // 300 of 400 bytes give 0.75. The cap holds the bar at full when more arrives than the
        // total announced, and a total of 0 is never divided by.
        view.progress = running->total > 0 ? std::min(double(running->done) / double(running->total), 1.0) : 0.0;
        view.statusLine = status ? status->text(running) : "Downloading…";
        view.cancel = true;
        return view;
    }
    if (!status) {
        view.statusLine = "Reading…";
        return view;
    }
    view.statusLine = status->text();
    view.download = status->canDownload();
    view.remove = status->canRemove();
    view.removeEnabled = view.remove && !input.jobRunning;
    return view;
}

}  // namespace ruvel
