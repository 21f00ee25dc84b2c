#include "Archive/ManifestCoding.h"

#include <string>
#include <string_view>

#include "Archive/Manifest.h"

namespace ruvel {

CanonicalText readFileName(const json::In& in) {
    std::string name = in.string();
    if (!isPlainFileName(name)) in.corrupted("a file name outside the recording folder");
    for (std::string_view own : {Manifest::transcriptFile, Manifest::transcriptRawFile, Manifest::cleanedTranscriptFile,
                                 Manifest::transcriptEditsFile, Manifest::summaryFile}) {
        if (name == own) return CanonicalText::literal(own);
    }
    return name;
}

}  // namespace ruvel
