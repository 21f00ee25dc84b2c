#pragma once
// Recordings for the transcription tests: raw transcripts built word by word,
// Ogg Opus and MP3 audio of a given length (20 ms Opus packets, 26 ms MP3
// frames, never decoded), recording folders with their manifest in a
// temporary archive, and a speech engine that answers as each test scripts it.

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Archive/Archive.h"
#include "Archive/Sha256File.h"
#include "Audio/MP3TestFrames.h"
#include "Audio/OggOpus.h"
#include "Audio/OggPager.h"
#include "Speech/SpeechEngine.h"
#include "Support/TempDir.h"

namespace ruvel::test {

// One item of a raw transcript; an empty speaker writes no "speaker_id".
struct Item {
    std::string type = "word";
    double start = 0;
    double end = 0;
    std::string speaker;
};

inline std::string rawOf(const std::vector<Item>& items, const std::string& extra = "") {
    std::ostringstream out;
    out.precision(17);
    out << "{\"language_code\":\"ces\",\"text\":\"hello\"" << extra << ",\"words\":[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        out << (i ? "," : "") << "{\"text\":\"w\",\"type\":\"" << item.type << "\",\"start\":" << item.start
            << ",\"end\":" << item.end;
        if (!item.speaker.empty()) out << ",\"speaker_id\":\"" << item.speaker << "\"";
        out << "}";
    }
    out << "]}";
    return out.str();
}

// One speaker talking from `start` to `end` in words of one second.
inline std::vector<Item> talking(const std::string& speaker, double start, double end) {
    std::vector<Item> items;
    for (double at = start; at < end; at += 1) items.push_back({"word", at, std::min(at + 1, end), speaker});
    return items;
}

inline std::vector<Item> joined(std::vector<std::vector<Item>> runs) {
    std::vector<Item> items;
    for (auto& run : runs) items.insert(items.end(), run.begin(), run.end());
    return items;
}

inline std::string text(const AudioData& data) { return std::string(data.begin(), data.end()); }

inline constexpr std::uint32_t oggSerial = 0x5EED;

// 20 ms CELT packets, each numbered in its second and third byte.
inline AudioData oggOpusOf(double seconds) {
    std::vector<OggOpus::PacketData> packets;
    const auto count = std::size_t(seconds * 50);
    for (std::size_t i = 0; i < count; ++i) {
        packets.push_back({{0xF8, std::uint8_t(i >> 8), std::uint8_t(i), 0x55}, 960});
    }
    return OggOpus::write(OggOpus::head(0), oggSerial, packets);
}

inline constexpr double mp3FrameSeconds = 1152.0 / 44100;

// MPEG-1 Layer III frames at 128 kbit/s, each numbered in its body.
inline AudioData mp3Of(double seconds) {
    AudioData file;
    const auto count = std::size_t(seconds / mp3FrameSeconds);
    for (std::size_t i = 0; i < count; ++i) {
        AudioData frame = mp3Frame(417);
        frame[100] = std::uint8_t(i);
        frame[101] = std::uint8_t(i >> 8);
        file.insert(file.end(), frame.begin(), frame.end());
    }
    return file;
}

// root/2025/03/<leaf> with the audio file and a manifest naming it.
inline LocalRecording addRecording(const std::filesystem::path& root, const std::string& leaf, const std::string& id,
                                   const std::string& audioName, const std::string& audio,
                                   Timestamp startAt = Timestamp(1'741'944'600, 0)) {
    const auto dir = root / "2025" / "03" / leaf;
    writeFile(dir / audioName, audio);
    Manifest manifest = Manifest::fresh(id, "", startAt, 90'000, startAt);
    manifest.audio = AudioEntry{audioName, audio.size(), std::nullopt, sha256Hex(audio)};
    writeFile(dir / Manifest::fileName, manifest.encoded());
    return LocalRecording{dir, manifest, false};
}

// A current transcript entry for the recording's audio, with transcript.md
// and the raw transcript on disk; the manifest on disk is left as it was.
inline void giveTranscript(LocalRecording& recording, const std::string& raw) {
    TranscriptEntry entry;
    entry.file = "transcript.md";
    entry.rawFile = ".transcript.json";
    entry.audioSHA256 = recording.manifest.audio->sha256;
    recording.manifest.transcript = entry;
    writeFile(recording.dir / "transcript.md", "# t\n");
    writeFile(recording.dir / ".transcript.json", raw);
}

// Answers each call with `answer`, counting the calls.
class ScriptedEngine : public SpeechEngine {
public:
    using Answer = std::function<RawTranscript(const std::filesystem::path& audio)>;

    explicit ScriptedEngine(Answer answer, std::optional<ModelProvider> provider = ModelProvider::elevenlabs)
        : answer_(std::move(answer)), provider_(provider) {}
    static std::shared_ptr<ScriptedEngine> answering(std::string body, std::optional<std::string> requestID = "req-1") {
        return std::make_shared<ScriptedEngine>([=](const auto&) { return RawTranscript{body, requestID}; });
    }

    std::optional<ModelProvider> hostedProvider() const override { return provider_; }
    RawTranscript transcribe(const std::filesystem::path& audio, const TranscribeRequest&, const ProgressReporter&,
                             std::stop_token) const override {
        ++calls;
        return answer_(audio);
    }

    mutable std::atomic<int> calls{0};

private:
    Answer answer_;
    std::optional<ModelProvider> provider_;
};

}  // namespace ruvel::test
