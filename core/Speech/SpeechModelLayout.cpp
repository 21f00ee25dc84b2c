/*
 * Decides which model ids can be laid out, and where their files come from and go. An id passes
 * three tests in make: a safe folder name, a known family prefix and a row in the recogniser
 * table. The resulting paths are relative to the models folder, and the state function compares
 * plain size maps, so callers do the disk work.
 */
#include "Speech/SpeechModelLayout.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <utility>

namespace ruvel {

namespace {

// Letters, marks, digits and ".", "_", "-"; never empty or starting with ".",
// so an id can hold no "/" and name no hidden or parent folder.
bool isSafeID(std::string_view id) {
    if (id.empty() || id.front() == '.') return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(id.data());
    const auto length = static_cast<std::int32_t>(id.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 c = 0;
        // U8_NEXT moves offset past one character and sets c below zero for malformed UTF-8, which
        // rejects the whole id.
        U8_NEXT(bytes, offset, length, c);
        if (c < 0) return false;
        if (c == '.' || c == '_' || c == '-') continue;
        const auto mask = U_GET_GC_MASK(c);
        // The number mask covers every Unicode number category, so characters such as a fraction
        // or a Roman numeral pass as well as digits.
        if ((mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) == 0) return false;
    }
    return true;
}

// The first matching prefix wins, so longer ones stand before the shorter ones they contain:
// "large-v3_turbo" gives "large-v3", but would give "large" if that came first.
std::optional<std::string> familyOf(std::string_view id) {
    for (std::string_view prefix : {"large-v3", "large-v2", "large", "medium.en", "medium", "small.en", "small",
                                    "base.en", "base", "tiny.en", "tiny"}) {
        if (id.starts_with(prefix)) return std::string(prefix);
    }
    return std::nullopt;
}

std::string speakerPath(std::string_view name) {
    return std::string(SpeechModelLayout::speakerFolder) + "/" + std::string(name);
}

}  // namespace

std::optional<std::string_view> whisperModelFile(std::string_view modelID) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> table{{
        {"large-v3-v20240930_turbo", "ggml-large-v3-turbo.bin"},
        {"large-v3_turbo", "ggml-large-v3-turbo.bin"},
        {"large-v3-v20240930_turbo_632MB", "ggml-large-v3-turbo-q5_0.bin"},
        {"large-v3-v20240930", "ggml-large-v3.bin"},
        {"large-v3", "ggml-large-v3.bin"},
        {"large-v3-v20240930_626MB", "ggml-large-v3-q5_0.bin"},
        {"large-v2", "ggml-large-v2.bin"},
        // No turbo build of v2 exists; the smaller build of the same model stands in.
        {"large-v2_turbo", "ggml-large-v2-q5_0.bin"},
        {"medium", "ggml-medium.bin"},
        {"small", "ggml-small.bin"},
        {"base", "ggml-base.bin"},
        {"tiny", "ggml-tiny.bin"},
    }};
    // The whole id must match, not a prefix. "medium.en" has a family but no row, so make gives it
    // no layout.
    for (const auto& [id, file] : table) {
        if (id == modelID) return file;
    }
    return std::nullopt;
}

std::optional<SpeechModelLayout> SpeechModelLayout::make(std::string_view modelID) {
    if (!isSafeID(modelID)) return std::nullopt;
    auto family = familyOf(modelID);
    if (!family) return std::nullopt;
    auto file = whisperModelFile(modelID);
    if (!file) return std::nullopt;

    SpeechModelLayout layout;
    layout.modelID = std::string(modelID);
    layout.family = std::move(*family);
    // The folder is named after the id, not the file: "large-v3" and "large-v3-v20240930" use the
    // same file name but keep separate copies.
    layout.whisperFolder = "whisper/" + layout.modelID;
    // The empty folder means the repository's root, and the one-name set keeps the rest of the
    // repository from being fetched. The two speaker entries are the same for every id.
    layout.sources = {
        {std::string(whisperRepo), "", std::set<std::string>{std::string(*file)}, layout.whisperFolder},
        {std::string(segmentationRepo), "", std::set<std::string>{std::string(segmentationFile)},
         speakerPath("segmentation")},
        {std::string(embeddingRepo), "", std::set<std::string>{std::string(embeddingFile)}, speakerPath("embedding")},
    };
    return layout;
}

std::string SpeechModelLayout::whisperFile() const {
    // A layout from make always has a table row; one filled in by hand with another id gets a path
    // ending in "/".
    return whisperFolder + "/" + std::string(whisperModelFile(modelID).value_or(""));
}

std::string SpeechModelLayout::segmentationModel() const {
    return speakerPath("segmentation") + "/" + std::string(segmentationFile);
}

std::string SpeechModelLayout::embeddingModel() const {
    return speakerPath("embedding") + "/" + std::string(embeddingFile);
}

// With three files needed, one absent and one of the wrong size give incomplete(2); if the third
// fails too, the result is notDownloaded, even though a wrong-sized file is there. Extra files on
// disk are ignored.
SpeechModelFiles::State SpeechModelFiles::state(const Sizes& needed, const Sizes& onDisk) {
    std::int64_t missing = 0;
    for (const auto& [path, size] : needed) {
        auto found = onDisk.find(path);
        if (found == onDisk.end() || found->second != size) ++missing;
    }
    // Must come before the ready test: with nothing needed, missing is 0 as well, and an absent
    // list would pass for a complete model.
    if (needed.empty() || missing == static_cast<std::int64_t>(needed.size())) return State::notDownloaded();
    if (missing == 0) return State::ready();
    return State::incomplete(missing);
}

}  // namespace ruvel
