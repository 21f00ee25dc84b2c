// The recogniser: sherpa-onnx's Silero voice activity cuts the samples into
// chunks of speech, and whisper.cpp decodes each chunk with word timestamps.
// Chunking ourselves keeps word times exact: whisper.cpp's own voice activity
// maps segment times back to the recording but not token times. The cutting
// runs on a thread of its own, one chunk ahead of the decoding, so that it
// adds only the time to the first chunk.

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "Base/Processors.h"
#include "Speech/SpeechError.h"
#include "speech/ModelFiles.h"
#include "speech/Recognition.h"
#include "speech/VoiceActivity.h"
#include "speech/WhisperParams.h"

namespace ruvel::speech {

namespace {

struct WhisperCloser {
    void operator()(whisper_context* context) const { whisper_free(context); }
};

// The chunks cut so far, handed from the cutting thread to the decoding one.
class ChunkQueue {
public:
    void push(SpeechChunk chunk) {
        {
            std::lock_guard lock(mutex_);
            chunks_.push_back(chunk);
        }
        ready_.notify_one();
    }

    // No chunk follows; `complete` tells whether every chunk was cut.
    void close(bool complete) {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            complete_ = complete;
        }
        ready_.notify_one();
    }

    // The next chunk, waiting for it; none once closed and drained.
    std::optional<SpeechChunk> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !chunks_.empty() || closed_; });
        if (chunks_.empty()) return std::nullopt;
        const SpeechChunk chunk = chunks_.front();
        chunks_.pop_front();
        return chunk;
    }

    // After pop() answered none.
    bool complete() {
        std::lock_guard lock(mutex_);
        return complete_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<SpeechChunk> chunks_;
    bool closed_ = false;
    bool complete_ = false;
};

// The recogniser logs nothing.
void silence() {
    static std::once_flag once;
    std::call_once(once, [] { whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr); });
}

class WhisperRecogniser final : public Recogniser {
public:
    WhisperRecogniser(const SpeechModelFolder& folder, const SpeechModelLayout& layout,
                      const std::string& voiceActivity)
        : voiceActivity_(voiceActivity) {
        silence();
        const auto model = folder.url(layout.whisperFile());
        if (!SpeechModelFolder::fileSize(model)) throw SpeechError::cannotLoad();
        whisper_context_params params = whisper_context_default_params();
        params.use_gpu = false;
        whisper_.reset(whisper_init_from_file_with_params(model.c_str(), params));
        if (!whisper_) throw SpeechError::cannotLoad();
    }

    std::optional<std::vector<RecognitionResult>> transcribe(const std::vector<float>& samples,
                                                             const DecodingOptions& options,
                                                             const std::function<bool()>& shouldStop) override {
        ChunkQueue queue;
        // Declared after the queue: leaving early stops and joins the cutting before the queue goes.
        std::jthread cutting([&](std::stop_token done) {
            bool complete = false;
            try {
                complete = voiceActivity_.cut(
                    samples, [&] { return done.stop_requested() || shouldStop(); },
                    [&](SpeechChunk chunk) { queue.push(chunk); });
            } catch (const std::bad_alloc&) {
                // The recognition fails as a whole, as for any failure of the libraries.
            }
            queue.close(complete);
        });
        const auto params = whisperParams(options, shouldStop);
        std::vector<RecognitionResult> results;
        while (const auto chunk = queue.pop()) {
            if (shouldStop()) return std::nullopt;
            if (whisper_full(whisper_.get(), params, samples.data() + chunk->start, static_cast<int>(chunk->count)) !=
                0) {
                return std::nullopt;
            }
            results.push_back(read(*chunk));
        }
        if (!queue.complete()) return std::nullopt;
        return results;
    }

private:
    // Times come in units of 10 ms from the chunk's start; they are moved to
    // the recording and kept inside the chunk.
    RecognitionResult read(const SpeechChunk& chunk) const {
        RecognitionResult result;
        const int language = whisper_full_lang_id(whisper_.get());
        if (const char* code = language >= 0 ? whisper_lang_str(language) : nullptr) result.language = code;
        const double from = static_cast<double>(chunk.start) / sampleRate;
        const double to = static_cast<double>(chunk.start + chunk.count) / sampleRate;
        const int count = whisper_full_n_segments(whisper_.get());
        for (int i = 0; i < count; ++i) {
            const char* text = whisper_full_get_segment_text(whisper_.get(), i);
            const auto at = [&](std::int64_t centiseconds) {
                return std::clamp(from + static_cast<double>(centiseconds) / 100.0, from, to);
            };
            std::vector<RecognizedWord> words;
            if (text != nullptr && *text != '\0') {
                words.push_back({text, at(whisper_full_get_segment_t0(whisper_.get(), i)),
                                 at(whisper_full_get_segment_t1(whisper_.get(), i))});
            }
            result.segments.push_back(std::move(words));
        }
        return result;
    }

    VoiceActivity voiceActivity_;
    std::unique_ptr<whisper_context, WhisperCloser> whisper_;
};

}  // namespace

// The engine's decoding options on whisper.cpp's parameters:
// - task transcribe: translate off; prefill: whisper.cpp always starts
//   from its start-of-transcript, language and task tokens;
// - no language: "auto" detects per chunk and goes on to transcribe
//   (its detect_language flag would stop after detecting);
// - temperature 0 rising by 0.2 on fallback: whisper.cpp retries a window
//   at 0.2, 0.4 ... 1.0, which is the five fallbacks;
// - top-k 5: the candidates sampled at a raised temperature (best_of);
// - sample length 224: whisper.cpp decodes at most n_text_ctx / 2 = 224
//   tokens per window already;
// - compression-ratio threshold: whisper.cpp's entropy threshold stands
//   in for it; log-probability and no-speech thresholds map one to one;
//   it has no first-token log-probability threshold;
// - word timestamps: token timestamps with one word per segment;
// - no maximum initial timestamp (0), no blank or non-speech suppression,
//   no prompt, no printing; threads: engineThreads();
// - chunking by voice activity happens before (VoiceActivity).
int engineThreads() { return static_cast<int>(std::min(usableProcessors(), 4u)); }

whisper_full_params whisperParams(const DecodingOptions& options, const std::function<bool()>& shouldStop) {
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.translate = false;
    params.language = options.language ? options.language->c_str() : "auto";
    params.detect_language = false;
    params.temperature = options.temperature;
    params.temperature_inc = options.temperatureIncrement;
    params.greedy.best_of = options.topK;
    params.entropy_thold = options.compressionRatioThreshold;
    params.logprob_thold = options.logProbThreshold;
    params.no_speech_thold = options.noSpeechThreshold;
    params.no_timestamps = false;
    params.token_timestamps = options.wordTimestamps;
    params.max_len = options.wordTimestamps ? 1 : 0;
    params.split_on_word = options.wordTimestamps;
    params.max_initial_ts = 0;
    params.suppress_blank = options.suppressBlank;
    params.suppress_nst = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.print_special = false;
    params.n_threads = engineThreads();
    params.abort_callback = [](void* data) { return (*static_cast<const std::function<bool()>*>(data))(); };
    params.abort_callback_user_data = const_cast<std::function<bool()>*>(&shouldStop);
    return params;
}

std::unique_ptr<Recogniser> makeWhisperRecogniser(const SpeechModelFolder& folder, const SpeechModelLayout& layout) {
    return std::make_unique<WhisperRecogniser>(folder, layout, ShippedVoiceActivity::file());
}

RecogniserFactory whisperRecogniserLookingIn(std::vector<std::filesystem::path> places) {
    return [places = std::move(places)](const SpeechModelFolder& folder, const SpeechModelLayout& layout) {
        return std::unique_ptr<Recogniser>(
            std::make_unique<WhisperRecogniser>(folder, layout, ShippedVoiceActivity::file(places)));
    };
}

}  // namespace ruvel::speech
