/*
 * Turns a model's file list into JSON and back, and measures the disk against it. State and size
 * both start from needed, which reads the list from disk again on each call, so nothing here is
 * cached. A list that cannot be read becomes an empty map, which then comes out as "not
 * downloaded" and as no size.
 */
#include "Speech/SpeechModelFolder.h"

#include <sys/stat.h>

#include <system_error>

#include "Base/Error.h"
#include "Files/DocumentFile.h"
#include "JSON/In.h"
#include "JSON/SerdeJSON.h"
#include "Speech/SpeechModelError.h"

namespace ruvel {

std::string SpeechModelFileList::encode() const {
    struct Writer {
        const SpeechModelFileList* list;
        void encode(json::ObjectWriter& w) const {
            w.field("model", list->model);
            w.object("files", [&](json::ObjectWriter& sizes) {
                for (const auto& [path, file] : list->files) sizes.field(path, file.size);
            });
            w.object("sha256", [&](json::ObjectWriter& sums) {
                for (const auto& [path, file] : list->files) {
                    // A file without a checksum still has its size under "files" and is simply
                    // absent here; decode then leaves its sha256 unset.
                    if (file.sha256) sums.field(path, *file.sha256);
                }
            });
        }
    };
    return json::SerdeJSON::encodePretty(Writer{this}, false);
}

std::optional<SpeechModelFileList> SpeechModelFileList::decode(std::string_view bytes) {
    try {
        const json::In root = json::In::parse(bytes);
        SpeechModelFileList list;
        list.model = root["model"].string();
        // Must run before the checksums are read, since those are attached only to paths already
        // entered here.
        for (const auto& [path, size] : root["files"].members()) list.files[path].size = size.uint64();
        // The checksums are optional: without the member, or when it is no object, the list still
        // counts and its files have sizes only.
        if (auto sums = root.optional("sha256"); sums && sums->isObject()) {
            for (const auto& [path, sum] : sums->members()) {
                auto file = list.files.find(path);
                // A checksum for a path that "files" does not name is dropped, so it cannot add a
                // file of size 0.
                if (file != list.files.end()) file->second.sha256 = sum.string();
            }
        }
        return list;
    } catch (const Error&) {
        return std::nullopt;
    }
}

SpeechModelFiles::Sizes SpeechModelFileList::sizes() const {
    SpeechModelFiles::Sizes sizes;
    for (const auto& [path, file] : files) sizes[path] = file.size;
    return sizes;
}

std::optional<SpeechModelFileList> SpeechModelFolder::fileList(const SpeechModelLayout& layout) const {
    const auto file = url(layout.listFile());
    // Only a regular file, never through a link.
    if (!fileSize(file)) return std::nullopt;
    try {
        // maxBytes is passed as the limit for the read; an Error from reading ends as no list,
        // just as text that does not decode does.
        return SpeechModelFileList::decode(readDocument(file, SpeechModelFileList::maxBytes));
    } catch (const Error&) {
        return std::nullopt;
    }
}

SpeechModelFiles::Sizes SpeechModelFolder::needed(const SpeechModelLayout& layout) const {
    auto list = fileList(layout);
    return list ? list->sizes() : SpeechModelFiles::Sizes{};
}

std::optional<std::uint64_t> SpeechModelFolder::fileSize(const std::filesystem::path& file) {
    struct stat info {};
    // lstat describes a link itself rather than its target, so a link in the file's place fails
    // the regular-file test, as a folder does.
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

SpeechModelFiles::State SpeechModelFolder::state(const SpeechModelLayout& layout) const {
    const auto needs = needed(layout);
    SpeechModelFiles::Sizes onDisk;
    for (const auto& [path, size] : needs) {
        // A file that is not there gets no entry, which the comparison below counts as missing.
        // Without a list nothing is looked up, so model files on disk alone do not make a model
        // ready.
        if (auto found = fileSize(url(path))) onDisk[path] = *found;
    }
    return SpeechModelFiles::state(needs, onDisk);
}

SpeechModelFiles::State SpeechModelFolder::state(std::string_view modelID) const {
    auto layout = SpeechModelLayout::make(modelID);
    return layout ? state(*layout) : SpeechModelFiles::State::notDownloaded();
}

// Adds up what the list asks for, not what is on disk, so a half-fetched model already shows its
// full size.
std::optional<std::uint64_t> SpeechModelFolder::size(const SpeechModelLayout& layout) const {
    const auto needs = needed(layout);
    if (needs.empty()) return std::nullopt;
    std::uint64_t total = 0;
    for (const auto& [path, bytes] : needs) total += bytes;
    return total;
}

bool SpeechModelFolder::holdsFiles() const {
    std::error_code error;
    std::filesystem::directory_iterator entries(root_, error);
    // A folder that opens but is empty gives an iterator equal to the end one.
    return !error && entries != std::filesystem::directory_iterator();
}

void SpeechModelFolder::remove() const {
    std::error_code error;
    // remove_all reports no error for a path that does not exist; the error_code form lets a real
    // failure be thrown as an io error.
    std::filesystem::remove_all(root_, error);
    if (error) throw SpeechModelError::io("cannot remove the models folder");
}

}  // namespace ruvel
