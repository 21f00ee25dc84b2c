/*
 * Turns an audio file into a transcript body in a fixed row of steps: check that the model's files
 * are ready, decode the audio to samples, recognise words, find speaker turns, then join both into
 * one body. Recognition and diarisation work on the same samples. The two factories held by the
 * engine make the models inside the calls, which keeps the methods const. A stop request is looked
 * at between the steps and, during recognition, inside the step too.
 */
#include "speech/WhisperEngine.h"

#include <chrono>
#include <set>

#include "Base/Log.h"
#include "Speech/LocalTranscript.h"
#include "Speech/SpeechError.h"
#include "speech/AudioDecoder.h"

namespace ruvel {

namespace speech {

DecodingOptions decodingOptions(const std::optional<std::string>& language) {
    DecodingOptions options;
    if (language) options.language = LocalTranscript::whisperLanguage(*language);
    return options;
}

}  // namespace speech

namespace {

void checkCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) throw Cancelled();
}

SpeechError failed(std::string code, std::string description) {
    return SpeechError(SpeechFailure{SpeechError::Class::transient, std::move(code), std::nullopt, std::nullopt,
                                     std::move(description)});
}

}  // namespace

WhisperEngine::WhisperEngine(SpeechModelFolder folder)
    : WhisperEngine(std::move(folder), speech::makeWhisperRecogniser, speech::makeSherpaDiariser) {}

WhisperEngine::WhisperEngine(SpeechModelFolder folder, speech::RecogniserFactory recogniser,
                             speech::DiariserFactory diariser)
    : folder_(std::move(folder)), makeRecogniser_(std::move(recogniser)), makeDiariser_(std::move(diariser)) {}

SpeechModelLayout WhisperEngine::readyLayout(const std::string& modelID) const {
    auto layout = SpeechModelLayout::make(modelID);
    // The empty layout must be ruled out first, since state() takes the layout itself; an ID
    // without a layout and a model that isn't ready both end as unavailable.
    if (!layout || folder_.state(*layout) != SpeechModelFiles::State::ready()) throw SpeechError::unavailable();
    return std::move(*layout);
}

RawTranscript WhisperEngine::transcribe(const std::filesystem::path& audio, const TranscribeRequest& request,
                                        const ProgressReporter&, std::stop_token stop) const {
    const auto layout = readyLayout(request.model);
    const auto started = std::chrono::steady_clock::now();
    const auto samples = speech::decodeAudio(audio);
    checkCancelled(stop);
    auto [words, language] = recognise(samples, layout, request.language, stop);
    checkCancelled(stop);
    const auto segments = diarise(samples, layout, stop);
    checkCancelled(stop);

    // The language detected in the first chunk wins over the requested one; with neither, the code
    // is empty.
    const std::string code = language ? *language : request.language.value_or("");
    // Dividing as double keeps the fraction: two and a half seconds of samples give 2.5 here,
    // while the log line cuts it to 2.
    const double duration = static_cast<double>(samples.size()) / speech::sampleRate;
    std::string body;
    try {
        body = LocalTranscript::body(words, segments, code, duration);
    } catch (const Error&) {
        throw SpeechError::io("cannot encode the transcript");
    }

    std::set<std::int64_t> speakers;
    for (const auto& segment : segments) speakers.insert(segment.speaker);
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    Log::speech.info(
        "transcribed on this computer: model %{public}s, %{public}ld s of audio, %{public}ld words, "
        "%{public}ld speakers, %{public}lld s",
        request.model, static_cast<std::int64_t>(samples.size() / speech::sampleRate),
        static_cast<std::int64_t>(words.size()), static_cast<std::int64_t>(speakers.size()),
        static_cast<std::int64_t>(elapsed.count()));
    return RawTranscript{std::move(body), std::nullopt};
}

std::pair<std::vector<RecognizedWord>, std::optional<std::string>> WhisperEngine::recognise(
    const std::vector<float>& samples, const SpeechModelLayout& layout, const std::optional<std::string>& language,
    std::stop_token stop) const {
    const auto recogniser = makeRecogniser_(folder_, layout);
    // The options and the stop function are temporaries that live until this call returns, which
    // matters because whisperParams keeps pointers into both. The function is called from the
    // cutting thread as well as this one, which stop_requested() allows.
    const auto results =
        recogniser->transcribe(samples, speech::decodingOptions(language), [&stop] { return stop.stop_requested(); });
    // No results can mean a stop or a real failure, so the stop is tested first; otherwise a
    // cancelled run would be reported as transcription_failed.
    if (!results) {
        checkCancelled(stop);
        throw failed("transcription_failed", "the speech model failed");
    }
    std::vector<RecognizedWord> words;
    for (const auto& result : *results) {
        for (const auto& segment : result.segments) words.insert(words.end(), segment.begin(), segment.end());
    }
    std::optional<std::string> detected;
    if (!results->empty()) detected = results->front().language;
    return {std::move(words), std::move(detected)};
}

std::vector<SpeakerSegment> WhisperEngine::diarise(const std::vector<float>& samples, const SpeechModelLayout& layout,
                                                   std::stop_token stop) const {
    const auto diariser = makeDiariser_(folder_, layout);
    // The diariser is given no stop token, so a stop requested meanwhile takes effect once it
    // returns.
    const auto found = diariser->diarise(samples);
    if (!found) {
        checkCancelled(stop);
        throw failed("diarization_failed", "the speaker models failed");
    }
    // A turn given to several speakers at once goes to the first of them.
    std::vector<SpeakerSegment> segments;
    for (const auto& segment : *found) {
        // front() on an empty list is undefined, so a turn without a speaker is dropped.
        if (segment.speakers.empty()) continue;
        segments.push_back({segment.speakers.front(), segment.start, segment.end});
    }
    return segments;
}

void WhisperEngine::prepare(const std::string& modelID, std::stop_token) const {
    const auto layout = readyLayout(modelID);
    // The recogniser is let go before the diariser is loaded, so the two don't take up memory
    // together.
    makeRecogniser_(folder_, layout).reset();
    makeDiariser_(folder_, layout).reset();
}

std::shared_ptr<const SpeechEngine> makeWhisperEngine(SpeechModelFolder folder) {
    return std::make_shared<const WhisperEngine>(std::move(folder));
}

}  // namespace ruvel

extern "C" {
// A const at namespace scope has internal linkage unless it is first declared extern, and the
// symbol could then not be looked up. Its name must match moduleEntry; a lookup yields the address
// of this pointer, not of the function.
extern ruvel::WhisperEngineModule::MakeEngine* const ruvel_speech_make_engine;
ruvel::WhisperEngineModule::MakeEngine* const ruvel_speech_make_engine = &ruvel::makeWhisperEngine;
}
