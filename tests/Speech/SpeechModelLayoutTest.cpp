/*
 * Checks the step from a model ID to its layout, meaning the folder, the list file and the hub
 * sources, and the rule that compares needed files with those on disk. An ID must be usable as a
 * folder name, start with a known family and have a known recogniser file, otherwise there is no
 * layout. Nothing here touches the disk or the network.
 */
#include <gtest/gtest.h>

#include "Models/ModelCatalog.h"
#include "Speech/SpeechModelLayout.h"

namespace ruvel {
namespace {

using State = SpeechModelFiles::State;

// The ID becomes part of a path, so separators, a leading dot, spaces, control characters and
// bytes outside ASCII are refused. "distil-large-v3" and "Large-v3" would be fine as names but
// match no family: the match starts at the first character and respects case.
TEST(SpeechModelLayout, RefusesIDsThatAreNoSafeFolderNameOrHaveNoFamily) {
    for (const char* id : {"", ".large-v3", "large-v3/../x", "large v3", "distil-large-v3", "Large-v3", "..",
                           "large-v3\xff", "large-v3\n"}) {
        EXPECT_FALSE(SpeechModelLayout::make(id)) << id;
    }
}

TEST(SpeechModelLayout, FamilyIsTheFirstMatchingPrefix) {
    const std::pair<const char*, const char*> rows[] = {
        {"large-v3-v20240930_turbo", "large-v3"},
        {"large-v3_turbo", "large-v3"},
        {"large-v2_turbo", "large-v2"},
        {"large-v2", "large-v2"},
        {"medium", "medium"},
        {"tiny", "tiny"},
    };
    for (const auto& [id, family] : rows) {
        auto layout = SpeechModelLayout::make(id);
        ASSERT_TRUE(layout) << id;
        EXPECT_EQ(layout->family, family) << id;
        // Folder and list file use the full ID, not the family, so two variants of large-v3 do not
        // overwrite each other.
        EXPECT_EQ(layout->whisperFolder, std::string("whisper/") + id);
        EXPECT_EQ(layout->listFile(), std::string(id) + ".files.json");
    }
}

TEST(SpeechModelLayout, EveryCatalogIDMapsToOneRecogniserFile) {
    // The file cannot be worked out from the suffix: "_turbo" leads to a turbo file for large-v3
    // but to a q5_0 file for large-v2. Different IDs may share a file.
    const std::pair<const char*, const char*> table[] = {
        {"large-v3-v20240930_turbo", "ggml-large-v3-turbo.bin"},
        {"large-v3_turbo", "ggml-large-v3-turbo.bin"},
        {"large-v3-v20240930_turbo_632MB", "ggml-large-v3-turbo-q5_0.bin"},
        {"large-v3-v20240930", "ggml-large-v3.bin"},
        {"large-v3", "ggml-large-v3.bin"},
        {"large-v3-v20240930_626MB", "ggml-large-v3-q5_0.bin"},
        {"large-v2", "ggml-large-v2.bin"},
        {"large-v2_turbo", "ggml-large-v2-q5_0.bin"},
        {"medium", "ggml-medium.bin"},
        {"small", "ggml-small.bin"},
        {"base", "ggml-base.bin"},
        {"tiny", "ggml-tiny.bin"},
    };
    for (const auto& [id, file] : table) EXPECT_EQ(whisperModelFile(id), file) << id;
    // A model added to the catalog without an entry in the file table fails here.
    for (const auto& model : ModelCatalog::localSpeech()) {
        EXPECT_TRUE(SpeechModelLayout::make(model.id)) << model.id;
    }
    // A family without a known file has no layout rather than a guessed one.
    EXPECT_FALSE(SpeechModelLayout::make("medium.en"));
    EXPECT_FALSE(SpeechModelLayout::make("large"));
}

// The voice activity model ships with the program: the hub supplies only the catalog's models.
TEST(SpeechModelLayout, SourcesAreTheRecogniserFileAndTheTwoSpeakerModels) {
    auto layout = SpeechModelLayout::make("large-v3_turbo");
    ASSERT_TRUE(layout);
    using Files = std::set<std::string>;
    const std::vector<SpeechModelSource> expected = {
        {"ggerganov/whisper.cpp", "", Files{"ggml-large-v3-turbo.bin"}, "whisper/large-v3_turbo"},
        {"csukuangfj/sherpa-onnx-pyannote-segmentation-3-0", "", Files{"model.onnx"}, "speaker/segmentation"},
        {"csukuangfj/speaker-embedding-models", "", Files{"3dspeaker_speech_campplus_sv_en_voxceleb_16k.onnx"},
         "speaker/embedding"},
    };
    // The comparison includes the order of the sources.
    EXPECT_EQ(layout->sources, expected);
    EXPECT_EQ(layout->whisperFile(), "whisper/large-v3_turbo/ggml-large-v3-turbo.bin");
    EXPECT_EQ(layout->segmentationModel(), "speaker/segmentation/model.onnx");
    for (const auto& name : {"tiny", "base", "small", "medium", "large-v2", "large-v3"}) {
        const auto other = SpeechModelLayout::make(name);
        ASSERT_TRUE(other) << name;
        for (const auto& source : other->sources) {
            EXPECT_NE(source.repo, "onnx-community/silero-vad") << name;
        }
    }
}

// The count covers needed files that are absent or have another size; additional files such as "c"
// are ignored. If no needed file is right, as with sizes 2 and 3, the result is "not downloaded"
// rather than "incomplete" by two.
TEST(SpeechModelFiles, StateCountsMissingAndWrongSizedFiles) {
    const SpeechModelFiles::Sizes needed{{"a", 1}, {"b", 2}};
    struct Row {
        SpeechModelFiles::Sizes onDisk;
        State expected;
    };
    const Row rows[] = {
        {{}, State::notDownloaded()},
        {{{"a", 1}}, State::incomplete(1)},
        {{{"a", 1}, {"b", 3}}, State::incomplete(1)},
        {{{"a", 2}, {"b", 3}}, State::notDownloaded()},
        {{{"a", 1}, {"b", 2}, {"c", 9}}, State::ready()},
    };
    for (const auto& row : rows) EXPECT_EQ(SpeechModelFiles::state(needed, row.onDisk), row.expected);
    // An empty set of needs must not pass as ready just because nothing is missing.
    EXPECT_EQ(SpeechModelFiles::state({}, {{"a", 1}}), State::notDownloaded());
}

}  // namespace
}  // namespace ruvel
