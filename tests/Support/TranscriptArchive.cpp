/*
 * Builds recording folders for transcript tests out of short spoken runs. rawTranscript turns the
 * runs into JSON text, transcribedManifest supplies a manifest with fixed times, and add() writes
 * both and renders the markdown from that same JSON, so the three files of a folder agree.
 */
#include "Support/TranscriptArchive.h"

#include <cstdio>
#include <sstream>

#include "Scribe/TranscriptResponse.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel::test {

namespace {

// Escapes only quotes and backslashes, so other characters that JSON wants escaped, such as a
// newline in a speaker id, must not be passed in. Words can't hold one, being split at whitespace.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

}  // namespace

std::string rawTranscript(const std::vector<Said>& runs) {
    std::ostringstream out;
    out << "{\"language_code\": \"eng\", \"text\": \"\", \"words\": [";
    bool first = true;
    for (const Said& run : runs) {
        std::istringstream words(run.words);
        std::string speaker = run.speaker.empty() ? "" : ", \"speaker_id\": " + quoted(run.speaker);
        double at = run.start;
        // Words start a second apart and last half of it: "hello there" from 3 gives 3 to 3.5 and
        // 4 to 4.5.
        for (std::string word; words >> word; at += 1) {
            // The comma goes before each word but the very first; `first` spans all runs, so a run
            // without words leaves no stray comma.
            out << (first ? "\n" : ",\n") << "  {\"text\": " << quoted(word)
                << ", \"type\": \"word\", \"start\": " << at << ", \"end\": " << at + 0.5 << speaker
                << "},\n  {\"text\": \" \", \"type\": \"spacing\"" << speaker << "}";
            first = false;
        }
    }
    out << "\n]}\n";
    return out.str();
}

Manifest transcribedManifest(const std::string& id) {
    Manifest manifest = Manifest::fresh(id, "", *Timestamp::fromRFC3339("2025-03-14T09:30:00Z"), 60000,
                                        *Timestamp::fromRFC3339("2025-03-14T10:00:00Z"));
    TranscriptEntry entry;
    entry.file = std::string(Manifest::transcriptFile);
    entry.rawFile = std::string(Manifest::transcriptRawFile);
    entry.model = "scribe_v1";
    // Filler with the length of a SHA-256 in hex; no audio is hashed for it.
    entry.audioSHA256 = std::string(64, 'a');
    entry.transcribedAt = *Timestamp::fromRFC3339("2025-03-14T10:05:00Z");
    manifest.transcript = entry;
    return manifest;
}

LocalRecording TranscriptArchive::add(const std::string& leaf, const Manifest& manifest, const std::string& raw,
                                      const Transcript::Names& names) {
    std::filesystem::path dir = folder(leaf);
    writeFile(dir / Manifest::fileName, manifest.encoded());
    writeFile(dir / Manifest::transcriptRawFile, raw);
    writeFile(dir / Manifest::transcriptFile,
              TranscriptRendering::render(raw, parseTranscript(raw), dir, names).markdown);
    // Built from the arguments, without scanning the archive.
    return LocalRecording{dir, manifest, false};
}

}  // namespace ruvel::test
