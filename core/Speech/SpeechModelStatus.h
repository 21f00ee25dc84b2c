#pragma once
// An on-device model as the rest of the program sees it: whether the id is
// known, how complete it is on disk, its size, whether the models folder
// holds anything, and its one-line text. Pure but for reading the folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Speech/SpeechModelDownloader.h"
#include "Speech/SpeechModelFolder.h"
#include "Speech/SpeechModelLayout.h"

namespace ruvel {

struct SpeechModelStatus {
    // The published size of "ggml-large-v3-turbo.bin", to be confirmed by the hub's listing; assumed
    // for the default model while its file list is not on disk.
    static constexpr std::uint64_t defaultModelBytes = 1'624'555'275;
    static constexpr std::string_view defaultModelID = "large-v3-v20240930_turbo";
    static constexpr std::string_view firstRunNote =
        "The first transcription after a download prepares the model for this computer and takes a few minutes.";

    std::string modelID;
    bool known = false;
    SpeechModelFiles::State state;
    std::optional<std::uint64_t> bytes;
    bool folderHoldsFiles = false;

    // `folderHoldsFiles` defaults to whether anything of this model is on disk.
    static SpeechModelStatus make(std::string modelID, bool known, SpeechModelFiles::State state,
                                  std::optional<std::uint64_t> bytes,
                                  std::optional<bool> folderHoldsFiles = std::nullopt);
    static SpeechModelStatus of(std::string_view modelID, const SpeechModelFolder& folder);

    bool canDownload() const { return known && state.kind != SpeechModelFiles::State::Kind::ready; }
    bool canRemove() const { return folderHoldsFiles; }
    std::string text(const std::optional<SpeechModelDownload>& downloading = std::nullopt) const;
    // "%.1f MB" below 10^9 bytes, "%.1f GB" from there on, never in the locale's digits.
    static std::string size(std::uint64_t bytes);

    bool operator==(const SpeechModelStatus&) const = default;
};

}  // namespace ruvel
