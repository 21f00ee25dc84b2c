#pragma once
// The texts of the dialog that asks before recordings are transcribed again,
// the note on what a cancelled run leaves queued, and why transcribing again
// is not possible right now. Pure; nothing fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Config/Settings.h"
#include "Speech/SpeechModelLayout.h"

namespace ruvel::RetranscribeConfirmation {

inline constexpr std::string_view leftoverNote =
    "Cancel stops after the current upload; the rest are not transcribed. Recordings left by the time limit or the "
    "balance stay queued and can be removed with \u201CRemove from queue\u201D.";

// "Transcribe 1 recording again?", "Transcribe <n> recordings again?" (also for 0).
std::string title(std::int64_t count);
// `summary`: the caller's first sentence, without its full stop.
std::string message(std::string_view summary);
// "about 1 minute on this computer", "about <m> minutes on this computer",
// the figure on one line (Status/Figure.h): a part of the summary a view wraps.
std::string localCost(double hours);
// The first reason that holds, or none. `keyStored`: a key of the chosen
// engine is stored or set in the environment (not looked at for the on-device
// engine); `speechModel`: the on-device model's files (looked at only for it);
// `busy`: a job runs.
std::optional<std::string> unavailableReason(const TranscriptionSettings& settings, bool keyStored,
                                             const std::optional<SpeechModelFiles::State>& speechModel, bool busy);

}  // namespace ruvel::RetranscribeConfirmation
