#pragma once
// What the "Model files" row shows, from the application model's speech
// model state: its caption, status line and controls. A status read for
// another model than the one chosen now (a read still arriving after the
// choice changed, or the re-read at the end of a download or removal) is not
// this model's: the row shows "Reading…" for it and offers nothing on it.
// Pure.

#include <optional>
#include <string>

#include "Config/SettingsDraft.h"
#include "Speech/SpeechModelDownloader.h"
#include "Speech/SpeechModelStatus.h"

namespace ruvel {

struct SpeechModelRowInput {
    // The chosen model's id, trimmed (speechModelID).
    std::string modelID;
    std::optional<SpeechModelStatus> status;
    std::optional<SpeechModelDownload> download;
    std::optional<std::string> error;
    bool jobRunning = false;
};

struct SpeechModelRowView {
    std::optional<std::string> caption;
    bool captionIsError = false;
    std::string statusLine;
    // The bar's fraction, while a download runs; 0 while its total is unknown.
    std::optional<double> progress;
    bool download = false;
    bool remove = false;
    bool removeEnabled = false;
    bool cancel = false;

    bool operator==(const SpeechModelRowView&) const = default;
};

// The draft's on-device model, without white space and line breaks at its ends.
std::string speechModelID(const SettingsDraft& draft);

// The input's status when it is the chosen model's; none otherwise.
const std::optional<SpeechModelStatus>& currentStatus(const SpeechModelRowInput& input);

SpeechModelRowView speechModelRowView(const SpeechModelRowInput& input);

}  // namespace ruvel
