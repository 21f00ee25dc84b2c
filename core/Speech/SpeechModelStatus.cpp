/*
 * Collects what the layout and the models folder say about one id into a plain value, and turns
 * that value into a line of text. A running download takes over the whole line; otherwise the
 * known flag, the state and the size decide it. The value is a snapshot, so it has to be built
 * again after the folder changes.
 */
#include "Speech/SpeechModelStatus.h"

#include <cmath>

#include "Base/DecimalText.h"

namespace ruvel {

SpeechModelStatus SpeechModelStatus::make(std::string modelID, bool known, SpeechModelFiles::State state,
                                          std::optional<std::uint64_t> bytes, std::optional<bool> folderHoldsFiles) {
    // Without an explicit answer, an incomplete or ready model counts as holding files.
    const bool holds = folderHoldsFiles.value_or(state.kind != SpeechModelFiles::State::Kind::notDownloaded);
    return {std::move(modelID), known, state, bytes, holds};
}

SpeechModelStatus SpeechModelStatus::of(std::string_view modelID, const SpeechModelFolder& folder) {
    SpeechModelStatus status;
    status.modelID = std::string(modelID);
    if (auto layout = SpeechModelLayout::make(modelID)) {
        status.known = true;
        status.state = folder.state(*layout);
        status.bytes = folder.size(*layout);
    }
    // Applies only when the folder gave no size, so a list on disk wins over the assumed figure.
    if (!status.bytes && modelID == defaultModelID) status.bytes = defaultModelBytes;
    // Asks about the whole folder, so another model's files also make canRemove true.
    status.folderHoldsFiles = folder.holdsFiles();
    return status;
}

std::string SpeechModelStatus::size(std::uint64_t bytes) {
    // The unit is chosen before rounding: 999,999,999 bytes read "1000.0 MB".
    const bool giga = bytes >= 1'000'000'000;
    // 1,624,555,275 bytes are divided by 1e9 and read "1.6 GB".
    const double value = static_cast<double>(bytes) / (giga ? 1e9 : 1e6);
    return oneDecimal(value) + (giga ? " GB" : " MB");
}

std::string SpeechModelStatus::text(const std::optional<SpeechModelDownload>& downloading) const {
    if (downloading) {
        // Rounded down, so 99.9 % shows as 99 and 100 appears only once done reaches the total.
        const auto percent = static_cast<long long>(std::floor(downloading->fraction() * 100));
        std::string line = "Downloading… " + std::to_string(percent) + " %";
        // Before the total is known the model's own size stands in; with neither, the line ends
        // after the percentage.
        const std::uint64_t reference = downloading->total != 0 ? downloading->total : bytes.value_or(0);
        if (reference != 0) line += " of " + size(reference);
        return line;
    }
    if (!known) return "Not a model this app can download";
    const std::string suffix = bytes ? ", " + size(*bytes) : std::string();
    switch (state.kind) {
    case SpeechModelFiles::State::Kind::ready: return "Ready" + suffix;
    case SpeechModelFiles::State::Kind::notDownloaded: return "Not downloaded" + suffix;
    case SpeechModelFiles::State::Kind::incomplete:
        return "Incomplete: " +
               (state.missing == 1 ? std::string("1 file") : std::to_string(state.missing) + " files") + " missing" +
               suffix;
    }
    return {};
}

}  // namespace ruvel
