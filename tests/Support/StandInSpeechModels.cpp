#include "Support/StandInSpeechModels.h"

#include <stdexcept>

#include "Archive/Sha256File.h"
#include "Speech/SpeechModelFolder.h"
#include "Support/TempDir.h"

namespace ruvel::test {

namespace {

// An id without a layout throws here, before the callers have touched a file.
SpeechModelLayout layoutOf(const std::string& modelID) {
    auto layout = SpeechModelLayout::make(modelID);
    if (!layout) throw std::invalid_argument("no layout for " + modelID);
    return *layout;
}

}  // namespace

void recordModelFiles(const std::filesystem::path& models, const std::string& modelID) {
    const auto layout = layoutOf(modelID);
    SpeechModelFileList list;
    list.model = modelID;
    for (const auto& relative : {layout.whisperFile(), layout.segmentationModel(), layout.embeddingModel()}) {
        const auto file = models / relative;
        // file_size throws when a file is missing, so no list gets written for an incomplete
        // model.
        list.files[relative] = {std::filesystem::file_size(file), sha256File(file)};
    }
    writeFile(models / layout.listFile(), list.encode());
}

void writePlaceholderModel(const std::filesystem::path& models, const std::string& modelID, std::size_t bytes) {
    const auto layout = layoutOf(modelID);
    for (const auto& relative : {layout.whisperFile(), layout.segmentationModel(), layout.embeddingModel()}) {
        writeFile(models / relative, std::string(bytes, 'm'));
    }
    recordModelFiles(models, modelID);
}

void installStandInModels(const std::filesystem::path& standIns, const std::filesystem::path& models,
                          const std::string& modelID) {
    const auto layout = layoutOf(modelID);
    const std::pair<std::string, std::string> files[] = {
        {"whisper-tiny.bin", layout.whisperFile()},
        {"segmentation.onnx", layout.segmentationModel()},
        {"embedding.onnx", layout.embeddingModel()},
    };
    for (const auto& [from, to] : files) {
        // copy_file creates no folders, so the target's parent has to exist first.
        std::filesystem::create_directories((models / to).parent_path());
        std::filesystem::copy_file(standIns / from, models / to, std::filesystem::copy_options::overwrite_existing);
    }
    recordModelFiles(models, modelID);
}

}  // namespace ruvel::test
