#pragma once
// What a speech engine is asked for one recording: the model, the language
// (none: the engine detects it), key terms and the speaker library. A plain
// value built from the transcription settings; nothing here fails.

#include <optional>
#include <string>
#include <vector>

#include "Config/Settings.h"

namespace ruvel {

struct TranscribeRequest {
    std::string model;
    std::optional<std::string> language;  // none: the engine detects it
    std::vector<std::string> keyterms;    // in the order of the settings
    bool useSpeakerLibrary = false;

    // The on-device engine gets the local model and no key terms or speaker
    // library; the hosted engines get the settings as they are.
    static TranscribeRequest fromSettings(const TranscriptionSettings& settings);

    bool operator==(const TranscribeRequest&) const = default;
};

}  // namespace ruvel
