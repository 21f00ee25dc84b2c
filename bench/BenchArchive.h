#pragma once
// A generated archive of fully processed recordings (audio, transcript,
// cleanup, summary and title entries) spread over ten years of months, made
// once per folder and reused when the folder exists. With `documents` each
// folder also holds the transcript, cleaned transcript and summary files its
// manifest names, so the processing pass finds nothing left to do.

#include <filesystem>
#include <fstream>
#include <string>

#include "Archive/Archive.h"

namespace ruvel::bench {

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

inline Manifest typicalManifest(int index, Timestamp start) {
    Manifest m = Manifest::fresh("7c4e0f9a2b6d4e1f8a3c5b7d" + std::to_string(10000000 + index), "Quarterly review",
                                 start, 1843200, start + Duration::seconds(600));
    m.serialNumber = "880956730241";
    m.audio = AudioEntry{"audio.mp3", 5, "5d41402abc4b2a76b9719d911017c592",
                         "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"};
    TranscriptEntry t;
    t.file = "transcript.md";
    t.rawFile = ".transcript.json";
    t.model = "scribe_v3";
    t.language = "en";
    t.audioSHA256 = m.audio->sha256;
    t.audioSeconds = 1843.2;
    t.speakers = 3;
    t.words = 4127;
    t.transcribedAt = start + Duration::seconds(900);
    t.transcriptSHA256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    m.transcript = t;
    m.cleanup = CleanupEntry{".transcript.clean.json", "local", "example-model", *t.transcriptSHA256,
                             start + Duration::seconds(1000)};
    m.summary = SummaryEntry{"Quarterly review of the support backlog",
                             "summary.md",
                             "local",
                             "example-model",
                             *t.transcriptSHA256,
                             start + Duration::seconds(1100),
                             "Quarterly review of the support backlog",
                             "2a65d13aed71484b14b14693343ddf6c55fb94d605852278ad236aedce476f25"};
    m.title = TitleEntry{"Support backlog review", start + Duration::seconds(1200), m.summary->folderSuffix};
    return m;
}

inline std::filesystem::path processedArchive(const std::filesystem::path& root, int count, bool documents) {
    if (std::filesystem::exists(root)) return root;
    Archive archive(root, TimeZone::utc());
    for (int i = 0; i < count; ++i) {
        int month = i % 120;
        Timestamp start = *Timestamp::fromRFC3339("2015-01-01T08:00:00Z") +
                          Duration::seconds(std::int64_t(month / 12) * 365 * 86400 + (month % 12) * 31 * 86400 +
                                            std::int64_t(i / 120) * 3600);
        Manifest m = typicalManifest(i, start);
        std::filesystem::path folder = archive.ensureFolder(m.id, start, std::nullopt);
        Archive::writeManifest(m, folder);
        writeBytes(folder / "audio.mp3", "sound");
        if (documents) {
            // "abc": the bytes the recorded transcript hash was taken of.
            writeBytes(folder / ".transcript.json", "abc");
            writeBytes(folder / "transcript.md", "**Speaker 1** [00:00:00]\nHello.\n");
            writeBytes(folder / ".transcript.clean.json", "{}\n");
            writeBytes(folder / "summary.md", "A summary.\n");
        }
    }
    return root;
}

}  // namespace ruvel::bench
