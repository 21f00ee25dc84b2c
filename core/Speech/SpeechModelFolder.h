#pragma once
// The models folder: each model's file list (what it needs, written before
// any file is fetched), how complete a model is on disk, its size, and the
// removal of every model at once. Reading never fails: a missing or broken
// list counts as no list. Only remove() throws (SpeechModelError::io).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Speech/SpeechModelLayout.h"

namespace ruvel {

// "<id>.files.json": {"model": id, "files": {path: size}, "sha256": {path: hex}}.
// "sha256" is extra: readers that do not know it ignore it.
struct SpeechModelFileList {
    struct File {
        std::uint64_t size = 0;
        std::optional<std::string> sha256;  // lower-case hex, as the hub lists it

        bool operator==(const File&) const = default;
    };

    std::string model;
    std::map<std::string, File> files;

    // A list is a document of a few kilobytes; anything far larger is not one.
    static constexpr std::size_t maxBytes = std::size_t{1} << 20;

    std::string encode() const;
    // None when the text is no list (no "model" or "files", wrong types).
    static std::optional<SpeechModelFileList> decode(std::string_view bytes);
    SpeechModelFiles::Sizes sizes() const;
};

class SpeechModelFolder {
public:
    explicit SpeechModelFolder(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path url(std::string_view relative) const { return root_ / std::string(relative); }

    std::optional<SpeechModelFileList> fileList(const SpeechModelLayout& layout) const;
    // The list's sizes, or an empty map without a usable list.
    SpeechModelFiles::Sizes needed(const SpeechModelLayout& layout) const;
    // The size of a regular file there (links not followed), or none.
    static std::optional<std::uint64_t> fileSize(const std::filesystem::path& file);
    SpeechModelFiles::State state(const SpeechModelLayout& layout) const;
    // An id without a layout is notDownloaded.
    SpeechModelFiles::State state(std::string_view modelID) const;
    // The total of the list's sizes; none without a list or with an empty one.
    std::optional<std::uint64_t> size(const SpeechModelLayout& layout) const;
    // Whether the folder exists with any entry at all; an unreadable one counts as empty.
    bool holdsFiles() const;
    // Deletes the whole folder; nothing there is no failure.
    void remove() const;

private:
    std::filesystem::path root_;
};

}  // namespace ruvel
