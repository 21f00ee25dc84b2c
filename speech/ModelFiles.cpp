/*
 * Gives out the path of a model file only after its SHA-256 matches the expected one.
 * verifiedModelFile takes that hash from the model folder's file list, while ShippedVoiceActivity
 * compares with its pinned constants and tries several folders in turn. A mismatch ends the first
 * at once, but only moves the second on to its next folder.
 */
#include "speech/ModelFiles.h"

#include <unistd.h>

#include <climits>

#include "Archive/ArchiveError.h"
#include "Archive/Sha256File.h"
#include "Base/Log.h"
#include "Speech/SpeechError.h"

namespace ruvel::speech {

std::string verifiedModelFile(const SpeechModelFolder& folder, const SpeechModelLayout& layout,
                              std::string_view relative) {
    const auto list = folder.fileList(layout);
    const auto path = folder.url(relative);
    if (!list || !SpeechModelFolder::fileSize(path)) throw SpeechError::cannotLoad();
    const auto entry = list->files.find(std::string(relative));
    // A listed file without a recorded hash is refused too, as there is nothing to check it
    // against.
    if (entry == list->files.end() || !entry->second.sha256) throw SpeechError::cannotLoad();
    std::string actual;
    try {
        actual = sha256File(path);
    } catch (const ArchiveError&) {
        throw SpeechError::cannotLoad();
    }
    if (actual != *entry->second.sha256) {
        Log::speech.error("speech model file %{public}s differs from its recorded hash", std::string(relative));
        throw SpeechError::cannotLoad();
    }
    return path.string();
}

std::vector<std::filesystem::path> ShippedVoiceActivity::places() {
    std::vector<std::filesystem::path> places;
    char executable[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    // readlink adds no terminating zero, so the string is built from the length. /opt/x/bin/app
    // gives /opt/x/share/ruvel; on failure this place is left out.
    if (length > 0) {
        places.push_back(std::filesystem::path(std::string(executable, static_cast<std::size_t>(length)))
                             .parent_path()
                             .parent_path() /
                         "share" / "ruvel");
    }
    places.emplace_back(RUVEL_INSTALLED_MODELS);
    places.emplace_back(RUVEL_BUILT_MODELS);
    return places;
}

std::string ShippedVoiceActivity::file(const std::vector<std::filesystem::path>& places) {
    for (const auto& place : places) {
        const auto path = place / std::string(fileName);
        if (!SpeechModelFolder::fileSize(path)) continue;
        std::string actual;
        try {
            // The size is compared first to spare hashing a file that cannot match. With a wrong
            // size or an ArchiveError, actual stays empty, which differs from the pinned hash, so
            // the folder is logged and passed over.
            if (SpeechModelFolder::fileSize(path) == size) actual = sha256File(path);
        } catch (const ArchiveError&) {
        }
        if (actual == sha256) return path.string();
        Log::speech.error("the voice activity model in %{public}s differs from the one shipped", place.string());
    }
    Log::speech.error("no voice activity model as shipped with the program");
    throw SpeechError::cannotLoad();
}

}  // namespace ruvel::speech
