// The engine over the real libraries: FFmpeg decoding, sherpa-onnx's voice
// activity and diarisation, whisper.cpp recognition, with stand-in models.

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "Scribe/TranscriptResponse.h"
#include "Speech/SpeechError.h"
#include "Support/FolderNames.h"
#include "Support/LogCapture.h"
#include "Support/OpusFiles.h"
#include "Support/StandInSpeechModels.h"
#include "Support/SyntheticVoices.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"
#include "Support/Unprivileged.h"
#include "speech/AudioDecoder.h"
#include "speech/ModelFiles.h"
#include "speech/Recognition.h"
#include "speech/WhisperEngine.h"

namespace ruvel {
namespace {

const std::filesystem::path standIns = RUVEL_STANDIN_MODELS;

class OnDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new test::TempDir();
        test::installStandInModels(standIns, shared->path() / "models", "tiny");
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }

    static SpeechModelFolder models() { return SpeechModelFolder(shared->path() / "models"); }

    RawTranscript transcribe(const std::filesystem::path& audio, std::optional<std::string> language,
                             std::stop_token stop = {}) {
        return WhisperEngine(models()).transcribe(audio, {"tiny", std::move(language), {}, false},
                                                  ProgressReporter::none(), stop);
    }

    static test::TempDir* shared;
    test::TempDir dir;
};

test::TempDir* OnDeviceTest::shared = nullptr;

std::vector<Word> wordsOf(const TranscriptResponse& response) {
    std::vector<Word> words;
    for (const auto& word : response.words) {
        if (word.kind == WordKind::word) words.push_back(word);
    }
    return words;
}

TEST_F(OnDeviceTest, TwoVoicesGetTwoSpeakersAndEachWordTheSpeakerOfItsTurn) {
    // Pauses longer than the voice activity's hang-over, so each turn is a chunk of its own.
    const auto clip = test::alternatingVoices(4, 4.0, 2.0);
    test::writeWav(dir / "talk.wav", clip.samples, 16000, 1);
    const auto response = transcribe(dir / "talk.wav", "en").parse();

    const auto words = wordsOf(response);
    ASSERT_FALSE(words.empty());
    std::map<int, std::set<std::string>> speakersOfVoice;
    std::set<std::size_t> turnsWithWords;
    for (const auto& word : words) {
        // Word times stay inside their chunk: the turn that starts last
        // before the word, padded into the pause after it by the voice
        // activity's hang-over but never reaching the next turn.
        const auto turn = std::find_if(clip.turns.rbegin(), clip.turns.rend(),
                                       [&](const test::VoiceTurn& t) { return t.start <= *word.start; });
        ASSERT_NE(turn, clip.turns.rend()) << word.text << " at " << *word.start;
        if (turn != clip.turns.rbegin()) {
            EXPECT_LT(*word.end, std::prev(turn)->start) << word.text;
        }
        // A word in the hang-over lies in no turn; the nearest one may claim it.
        if ((*word.start + *word.end) / 2 > turn->end) continue;
        speakersOfVoice[turn->voice].insert(word.speakerID.value_or(""));
        turnsWithWords.insert(static_cast<std::size_t>(clip.turns.rend() - turn));
    }
    EXPECT_EQ(turnsWithWords.size(), clip.turns.size());
    ASSERT_EQ(speakersOfVoice.size(), 2u);
    EXPECT_EQ(speakersOfVoice[0].size(), 1u);
    EXPECT_EQ(speakersOfVoice[1].size(), 1u);
    EXPECT_NE(speakersOfVoice[0], speakersOfVoice[1]);
}

// The time each thread of this process has run so far, in nanoseconds.
std::map<std::string, std::uint64_t> threadTimes() {
    std::map<std::string, std::uint64_t> times;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::uint64_t ran = 0;
        std::ifstream stat(task.path() / "schedstat");
        if (stat >> ran) times[task.path().filename()] = ran;
    }
    return times;
}

// whisper.cpp's and the diariser's pools would start threads for processors
// the process may not run on, which then wait on each other at every step.
TEST_F(OnDeviceTest, OnOneAllowedProcessorTheEngineWorksOnTheCallingAndTheCuttingThreadAlone) {
    const auto clip = test::alternatingVoices(2, 4.0, 2.0);
    test::writeWav(dir / "talk.wav", clip.samples, 16000, 1);
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int processor = 0;
    while (!CPU_ISSET(processor, &allowed)) ++processor;

    // Every thread that ran while the engine worked, the watcher aside.
    std::set<std::string> ran;
    std::atomic<bool> done{false};
    std::string watcher;
    std::thread watching([&] {
        watcher = std::to_string(::gettid());
        const auto before = threadTimes();
        auto note = [&] {
            for (const auto& [thread, time] : threadTimes()) {
                const auto earlier = before.find(thread);
                if (earlier == before.end() || time > earlier->second) ran.insert(thread);
            }
        };
        while (!done) {
            note();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        note();
    });
    std::string caller;
    std::thread([&] {
        caller = std::to_string(::gettid());
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(speech::engineThreads(), 1);
        const auto response = transcribe(dir / "talk.wav", "en").parse();
        EXPECT_FALSE(wordsOf(response).empty());
    }).join();
    done = true;
    watching.join();
    ran.erase(watcher);
    ran.erase(caller);
    ran.erase(std::to_string(::gettid()));  // this one started and joined them
    EXPECT_LE(ran.size(), 1u) << "threads beside the caller's and the cutting one";
}

TEST_F(OnDeviceTest, LanguageIsTheSettingOrDetectedAndSilenceHasNoWords) {
    test::writeWav(dir / "one.wav", test::voicedSound(test::lowVoiceHz, 3.0, 1), 16000, 1);
    test::writeWav(dir / "quiet.wav", std::vector<float>(48000, 0.0005f), 16000, 1);
    struct Row {
        const char* audio;
        std::optional<std::string> language;
        std::string expected;
        bool words;
    };
    const Row rows[] = {
        {"one.wav", std::nullopt, "eng", true},  // what the stand-in model detects
        {"one.wav", "de", "deu", true},
        {"quiet.wav", std::nullopt, "", false},
        {"quiet.wav", "fr", "fra", false},
    };
    for (const auto& row : rows) {
        const auto response = transcribe(dir / row.audio, row.language).parse();
        EXPECT_EQ(response.languageCode, row.expected) << row.audio;
        EXPECT_EQ(!wordsOf(response).empty(), row.words) << row.audio;
    }
}

TEST_F(OnDeviceTest, RecogniserStopsInsideWhisperWhenAsked) {
    const auto layout = *SpeechModelLayout::make("tiny");
    auto samples = test::voicedSound(test::highVoiceHz, 3.0, 2);
    samples.resize(samples.size() + 16000, 0.0f);
    const auto options = speech::decodingOptions("en");

    int asked = 0;
    const auto full = speech::makeWhisperRecogniser(models(), layout)->transcribe(samples, options, [&] {
        ++asked;
        return false;
    });
    ASSERT_TRUE(full);
    ASSERT_EQ(full->size(), 1u);
    // Once per second of voice activity, once before the one chunk, and then
    // whisper.cpp's own questions as it decodes.
    ASSERT_GT(asked, 4 + 1 + 2);

    // Stopping during whisper.cpp's questions: with no later check of its
    // own, only whisper.cpp honouring the answer stops the call.
    const int limit = asked - 2;
    int again = 0;
    const auto stopped =
        speech::makeWhisperRecogniser(models(), layout)->transcribe(samples, options, [&] { return ++again > limit; });
    EXPECT_FALSE(stopped);
    EXPECT_LT(again, asked);
}

TEST_F(OnDeviceTest, RecogniserCutsTheRestWhileWhisperDecodesTheFirstChunk) {
    const auto layout = *SpeechModelLayout::make("tiny");
    // One turn, then a long quiet stretch the voice activity still has to go through.
    auto samples = test::voicedSound(test::highVoiceHz, 3.0, 2);
    samples.resize(samples.size() + 20 * 16000, 0.0f);
    const auto cuttingQuestions = static_cast<int>((samples.size() + 15999) / 16000);

    // The cutting's last question waits, up to a deadline, for whisper.cpp's
    // first question about the turn: it comes only if the turn is decoded
    // while the rest is still being cut.
    const auto decoding = std::this_thread::get_id();
    std::atomic<int> decodingAsked{0};
    std::atomic<int> cuttingAsked{0};
    std::atomic<bool> cutWhileDecoding{false};
    const auto results =
        speech::makeWhisperRecogniser(models(), layout)->transcribe(samples, speech::decodingOptions("en"), [&] {
            if (std::this_thread::get_id() == decoding) {
                ++decodingAsked;  // once before the chunk, then whisper.cpp's
                return false;
            }
            if (++cuttingAsked < cuttingQuestions) return false;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (decodingAsked < 2 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            cutWhileDecoding = decodingAsked >= 2;
            return false;
        });
    ASSERT_TRUE(results);
    EXPECT_EQ(results->size(), 1u);
    EXPECT_EQ(cuttingAsked, cuttingQuestions);
    EXPECT_TRUE(cutWhileDecoding);
}

TEST_F(OnDeviceTest, CancellingWhileTranscribingEndsWithTheCancellation) {
    const auto clip = test::alternatingVoices(6, 6.0, 1.0);
    test::writeWav(dir / "long.wav", clip.samples, 16000, 1);
    std::stop_source stop;
    std::jthread canceller([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    EXPECT_THROW(transcribe(dir / "long.wav", "en", stop.get_token()), Cancelled);
}

TEST_F(OnDeviceTest, PrepareLoadsTheModelsAndRefusesFilesThatDifferFromTheirList) {
    WhisperEngine(models()).prepare("tiny", {});

    const auto layout = *SpeechModelLayout::make("tiny");
    const auto garble = [](const std::filesystem::path& file) {
        const auto size = std::filesystem::file_size(file);
        test::writeFile(file, std::string(size, 'x'));
    };
    struct Row {
        const char* name;
        std::function<void(const std::filesystem::path&)> damage;
    };
    const Row rows[] = {
        // sherpa-onnx would end the process on these: they never reach it.
        {"segmentation changed", [&](const auto& root) { garble(root / layout.segmentationModel()); }},
        {"embedding changed", [&](const auto& root) { garble(root / layout.embeddingModel()); }},
        {"no hash recorded",
         [&](const auto& root) {
             auto list = *SpeechModelFolder(root).fileList(layout);
             list.files[layout.embeddingModel()].sha256.reset();
             test::writeFile(root / layout.listFile(), list.encode());
         }},
        // whisper.cpp refuses it itself.
        {"recogniser not a model",
         [&](const auto& root) {
             garble(root / layout.whisperFile());
             test::recordModelFiles(root, "tiny");
         }},
    };
    for (const auto& row : rows) {
        test::TempDir own;
        test::installStandInModels(standIns, own.path(), "tiny");
        row.damage(own.path());
        ASSERT_EQ(SpeechModelFolder(own.path()).state(layout), SpeechModelFiles::State::ready()) << row.name;
        EXPECT_EQ(test::thrown<SpeechError>([&] { WhisperEngine(SpeechModelFolder(own.path())).prepare("tiny", {}); }),
                  SpeechError::cannotLoad())
            << row.name;
    }
}

// The voice activity model ships with the program: the engine finds it from
// the build folder without a download, and refuses it missing or changed
// before sherpa-onnx could end the process over it.
TEST_F(OnDeviceTest, TheShippedVoiceActivityModelIsFoundAndCheckedBeforeUse) {
    const std::string shipped = speech::ShippedVoiceActivity::file();
    EXPECT_EQ(std::filesystem::path(shipped).filename(), "silero_vad.onnx");
    EXPECT_EQ(std::filesystem::file_size(shipped), speech::ShippedVoiceActivity::size);
    EXPECT_FALSE(std::filesystem::exists(shared->path() / "models" / "vad"));
    WhisperEngine(models(), speech::whisperRecogniserLookingIn({std::filesystem::path(shipped).parent_path()}),
                  speech::makeSherpaDiariser)
        .prepare("tiny", {});

    const auto place = dir / "share" / "ruvel";
    std::filesystem::create_directories(place);
    const auto engine = [&] {
        return WhisperEngine(models(), speech::whisperRecogniserLookingIn({place}), speech::makeSherpaDiariser);
    };
    struct Row {
        const char* name;
        std::string content;  // none: no file
    };
    std::string changed = test::readFile(shipped);
    changed[changed.size() / 2] ^= 1;
    // An ONNX model of another network: sherpa-onnx would end the process on it.
    const std::string other = test::readFile(standIns / "embedding.onnx");
    const Row rows[] = {{"missing", ""}, {"one byte changed", changed}, {"another model", other}};
    for (const auto& row : rows) {
        std::filesystem::remove(place / "silero_vad.onnx");
        if (!row.content.empty()) test::writeFile(place / "silero_vad.onnx", row.content);
        EXPECT_EQ(test::thrown<SpeechError>([&] { engine().prepare("tiny", {}); }), SpeechError::cannotLoad())
            << row.name;
    }
    // A changed copy in the first place does not hide a right one in a later place.
    EXPECT_NO_THROW(speech::ShippedVoiceActivity::file({place, std::filesystem::path(shipped).parent_path()}));
}

// A sine at 440 Hz in each channel, `gains` giving its level per channel.
std::vector<float> tone(double seconds, int rate, const std::vector<float>& gains) {
    std::vector<float> out;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(std::sin(2 * 3.14159265358979 * 440 * static_cast<double>(i) / rate));
        for (float gain : gains) out.push_back(gain * v);
    }
    return out;
}

float peakOf(const std::vector<float>& samples) {
    float peak = 0;
    for (float v : samples) peak = std::max(peak, std::abs(v));
    return peak;
}

TEST_F(OnDeviceTest, DecodingAveragesChannelsAndResamples) {
    struct Row {
        const char* name;
        int rate;
        std::vector<float> gains;
        float peak;
    };
    const Row rows[] = {
        {"mono at 16 kHz", 16000, {0.5f}, 0.5f},
        // A sum would leave [-1, 1].
        {"stereo, both loud", 44100, {0.8f, 0.8f}, 0.8f},
        {"stereo, one side", 48000, {0.8f, 0.0f}, 0.4f},
        {"four channels", 22050, {0.9f, 0.9f, 0.9f, 0.9f}, 0.9f},
    };
    for (const auto& row : rows) {
        const auto file = dir / "tone.wav";
        test::writeWav(file, tone(2.0, row.rate, row.gains), row.rate, static_cast<int>(row.gains.size()));
        const auto samples = speech::decodeAudio(file);
        EXPECT_NEAR(static_cast<double>(samples.size()), 32000.0, 40.0) << row.name;
        EXPECT_NEAR(peakOf(samples), row.peak, 0.02) << row.name;
    }
}

// The recording's audio, as the recorder writes it, decodes under any name
// its folder has.
TEST_F(OnDeviceTest, DecodingReadsTheAudioUnderEveryFolderName) {
    for (const test::FolderName& name : test::folderNames) {
        const std::filesystem::path file = dir / name.name / "audio.ogg";
        SCOPED_TRACE(std::string(name.kind) + ": " + file.string());
        std::filesystem::create_directories(file.parent_path());
        test::encodeTone(file, 1);
        EXPECT_NEAR(static_cast<double>(speech::decodeAudio(file).size()), 16000.0, 40.0);
    }
}

TEST_F(OnDeviceTest, DecodingRefusesWhatIsNotAnAudioFile) {
    test::writeWav(dir / "real.wav", tone(1.0, 16000, {0.5f}), 16000, 1);
    test::writeFile(dir / "empty.wav", "");
    test::writeFile(dir / "text.wav", "RIFF? no, just words");
    std::filesystem::create_symlink(dir / "real.wav", dir / "link.wav");
    ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.wav");
    const SpeechError unreadable(SpeechFailure{SpeechError::Class::rejected, "audio_unreadable", std::nullopt,
                                               std::nullopt, "the audio cannot be decoded"});
    for (const char* name : {"empty.wav", "text.wav", "link.wav", "pipe.wav", "folder.wav", "missing.wav"}) {
        EXPECT_EQ(test::thrown<SpeechError>([&] { speech::decodeAudio(dir / name); }), unreadable) << name;
    }
    // A file this user may not read.
    std::filesystem::permissions(dir / "real.wav", std::filesystem::perms::owner_read);
    EXPECT_TRUE(test::runUnprivileged([&] {
        try {
            speech::decodeAudio(dir / "real.wav");
        } catch (const SpeechError& error) {
            return error == unreadable;
        }
        return false;
    }));
    std::filesystem::permissions(dir / "real.wav", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    // Past the bound on samples.
    EXPECT_EQ(test::thrown<SpeechError>([&] { speech::decodeAudio(dir / "real.wav", 8000); }), unreadable);
    EXPECT_EQ(speech::decodeAudio(dir / "real.wav", 16000).size(), 16000u);
}

// Decoding routes FFmpeg's log for the process instead of silencing it: its
// lines reach the log under their own category, the player's and the movie
// writer's included.
TEST_F(OnDeviceTest, DecodingLeavesFfmpegsLinesToTheLog) {
    test::writeWav(dir / "real.wav", tone(1.0, 16000, {0.5f}), 16000, 1);
    speech::decodeAudio(dir / "real.wav");
    test::LogCapture logs;
    av_log(nullptr, AV_LOG_WARNING, "a warning of FFmpeg\n");
    const std::vector<LogRecord> records = logs.sink().records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, "ffmpeg");
    EXPECT_EQ(records[0].args, std::vector<LogValue>{std::string("a warning of FFmpeg")});
}

}  // namespace
}  // namespace ruvel
