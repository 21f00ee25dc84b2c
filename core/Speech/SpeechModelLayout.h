#pragma once
// Where an on-device model's files live under the models folder, which part
// of which hub repository supplies each of them, and when a model counts as
// complete. Pure: nothing here touches the disk or fails; an id this program
// cannot lay out has no layout.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ruvel {

// One repository part to fetch.
struct SpeechModelSource {
    std::string repo;    // "<owner>/<name>"
    std::string folder;  // inside the repository; empty for the whole repository
    // When present, only these paths relative to `folder` are taken.
    std::optional<std::set<std::string>> only;
    std::string local;  // receiving folder, relative to the models folder

    bool operator==(const SpeechModelSource&) const = default;
};

struct SpeechModelLayout {
    using Source = SpeechModelSource;

    // Shared by every model: the speaker segmentation and embedding models.
    static constexpr std::string_view speakerFolder = "speaker";
    static constexpr std::string_view whisperRepo = "ggerganov/whisper.cpp";
    static constexpr std::string_view segmentationRepo = "csukuangfj/sherpa-onnx-pyannote-segmentation-3-0";
    static constexpr std::string_view segmentationFile = "model.onnx";
    static constexpr std::string_view embeddingRepo = "csukuangfj/speaker-embedding-models";
    static constexpr std::string_view embeddingFile = "3dspeaker_speech_campplus_sv_en_voxceleb_16k.onnx";
    // The Silero voice activity model that cuts the audio into the
    // recogniser's chunks is no download: it ships with the program
    // (speech/ModelFiles.h).

    std::string modelID;
    std::string family;         // "large-v3", "medium.en", ...
    std::string whisperFolder;  // "whisper/<id>"
    std::vector<Source> sources;

    // None for an id that is not a safe folder name, has no family, or has no recogniser file.
    static std::optional<SpeechModelLayout> make(std::string_view modelID);

    // "<id>.files.json", directly in the models folder.
    std::string listFile() const { return modelID + ".files.json"; }
    // The recogniser's model file, relative to the models folder.
    std::string whisperFile() const;
    std::string segmentationModel() const;
    std::string embeddingModel() const;

    bool operator==(const SpeechModelLayout&) const = default;
};

// The recogniser file of each on-device id: the one place that knows it.
std::optional<std::string_view> whisperModelFile(std::string_view modelID);

// How complete a model is on disk.
struct SpeechModelFileState {
    enum class Kind { incomplete, notDownloaded, ready };

    Kind kind = Kind::notDownloaded;
    std::int64_t missing = 0;  // at least 1 for `incomplete`, else 0

    static SpeechModelFileState incomplete(std::int64_t missing) { return {Kind::incomplete, missing}; }
    static SpeechModelFileState notDownloaded() { return {Kind::notDownloaded, 0}; }
    static SpeechModelFileState ready() { return {Kind::ready, 0}; }

    bool operator==(const SpeechModelFileState&) const = default;
};

namespace SpeechModelFiles {
using State = SpeechModelFileState;
using Sizes = std::map<std::string, std::uint64_t>;
// A needed file is missing when absent from `onDisk` or of another size.
State state(const Sizes& needed, const Sizes& onDisk);
}  // namespace SpeechModelFiles

}  // namespace ruvel
