/*
 * Reads the manifest texts that recur across recordings so that equal values share storage, and
 * refuses file names that could lead out of the recording folder.
 */
#include "Archive/ManifestCoding.h"

#include <string>
#include <string_view>

#include "Archive/Manifest.h"

namespace ruvel {

CanonicalText readFileName(const json::In& in) {
    std::string name = in.string();
    if (!isPlainFileName(name)) in.corrupted("a file name outside the recording folder");
    for (const std::string_view* own :
         {&Manifest::transcriptFile, &Manifest::transcriptRawFile, &Manifest::cleanedTranscriptFile,
          &Manifest::transcriptEditsFile, &Manifest::summaryFile}) {
        // The literal can refer to the constant itself, which lives as long as the program.
        if (name == *own) return CanonicalText::literal(*own);
    }
    return CanonicalText::repeated(name);
}

std::optional<CanonicalText> repeatedText(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return CanonicalText::repeated(*text);
}

}  // namespace ruvel
