#include "speech/ModelFiles.h"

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

}  // namespace ruvel::speech
