#pragma once
// A temporary archive (UTC) of transcribed recordings for the tests of the
// transcript documents and the recording editor: raw transcripts written as
// JSON text from short spoken runs, and recording folders holding a manifest
// with a transcript entry, the raw transcript and its transcript.md.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Archive/Archive.h"
#include "Support/TempDir.h"
#include "Transcript/Transcript.h"

namespace ruvel::test {

// Words said by one speaker (an empty speaker writes no "speaker_id"),
// starting at `start` seconds; each word takes one second.
struct Said {
    std::string speaker;
    std::string words;
    double start = 0;
};

// The raw transcript's JSON: a word item per word and a spacing item after
// each, all carrying the run's speaker id.
std::string rawTranscript(const std::vector<Said>& runs);

// The first bytes of the recorder's movie: the `ftyp` box its QuickTime
// writer begins with. A video file in a test recording starts with them.
inline const std::string movieStart("\0\0\0\x14" "ftypqt  \0\0\x02\0", 16);

// A manifest with a transcript entry for "transcript.md" and ".transcript.json".
Manifest transcribedManifest(const std::string& id);

class TranscriptArchive {
public:
    TempDir temp;
    std::filesystem::path root = temp / "Plaud";
    Archive archive{root, TimeZone::utc()};

    // root/2025/03/<leaf> with the manifest, the raw transcript and the
    // transcript.md it renders to with `names` and no side files.
    LocalRecording add(const std::string& leaf, const Manifest& manifest, const std::string& raw,
                       const Transcript::Names& names = {});
    LocalRecording add(const std::string& leaf, const std::string& id, const std::string& raw,
                       const Transcript::Names& names = {}) {
        return add(leaf, transcribedManifest(id), raw, names);
    }
    std::filesystem::path folder(const std::string& leaf) const { return root / "2025" / "03" / leaf; }
};

}  // namespace ruvel::test
