/*
 * Sends one recording to a provider's transcription endpoint and turns the answer into a raw
 * transcript or a classified failure. `transcribe` checks the file on disk, lets `options` choose
 * what to ask for, and has `upload` build the form and send it. A 400 answer can lead to a second
 * upload with fewer options, and the last answer received goes to `converted`. Both steps run
 * inside `convertingToSpeechErrors`, so a ModelError from either one reaches the caller as a
 * SpeechError.
 */
#include "Speech/OpenAITranscriptionEngine.h"

#include <sys/stat.h>

#include "Base/FileSystemError.h"
#include "Base/Log.h"
#include "Base/UUID.h"
#include "HTTP/RequestURL.h"
#include "Models/ModelCatalog.h"
#include "Scribe/AudioUpload.h"
#include "Speech/LocalTranscript.h"
#include "Speech/OpenAITranscript.h"
#include "Speech/SpeechError.h"

namespace ruvel {

namespace {

SpeechError failure(SpeechErrorClass errorClass, std::string_view code, std::optional<int> status,
                    std::optional<std::string> requestID, std::string description) {
    return SpeechError(
        SpeechFailure{errorClass, std::string(code), status, std::move(requestID), std::move(description)});
}

}  // namespace

OpenAITranscriptionRequest OpenAITranscriptionRequest::options(ModelProvider provider, std::string_view model,
                                                               const std::vector<std::string>& keyterms) {
    // The braces fill the struct by position: format, word times, auto chunking, diarize, key
    // terms. Reordering the fields in the header would silently change the three flags here.
    if (provider == ModelProvider::openrouter) return {"verbose_json", true, false, true, keyterms};
    if (provider == ModelProvider::openai && ModelCatalog::isOpenAIDiarizing(model))
        return {"diarized_json", false, true, false, {}};
    // The caller's key terms are dropped here and for the diarising models, so `transcribe` finds
    // nothing to leave out and uploads only once for them.
    return {"verbose_json", true, false, false, {}};
}

// Works on a copy and keeps the response format and word times, so the second upload still asks
// for the times that `converted` needs.
OpenAITranscriptionRequest OpenAITranscriptionRequest::withoutDiarizeOrKeyterms() const {
    OpenAITranscriptionRequest plain = *this;
    plain.diarize = false;
    plain.keyterms.clear();
    return plain;
}

std::vector<MultipartForm::Field> OpenAITranscriptionRequest::fields() const {
    std::vector<MultipartForm::Field> out{{"response_format", responseFormat}};
    if (wordTimes) out.push_back({"timestamp_granularities[]", "word"});
    if (autoChunking) out.push_back({"chunking_strategy", "auto"});
    if (diarize) out.push_back({"diarize", "true"});
    // Each term becomes a field of its own under the same name: two terms give two `keyterms[]`
    // fields, and an empty list gives none.
    for (const std::string& term : keyterms) out.push_back({"keyterms[]", term});
    return out;
}

OpenAITranscriptionEngine::OpenAITranscriptionEngine(ModelProvider provider, std::string base, APIKey key,
                                                     std::shared_ptr<Transport> transport, RetryPolicy retry,
                                                     Sleeper sleeper, Duration uploadTimeout,
                                                     std::int64_t maxUploadBytes)
    : http_{provider, removingTrailingSlashes(base), std::move(transport), std::move(retry), std::move(sleeper)},
      key_(std::move(key)),
      uploadTimeout_(uploadTimeout),
      maxUploadBytes_(maxUploadBytes) {}

RawTranscript OpenAITranscriptionEngine::transcribe(const std::filesystem::path& audio,
                                                    const TranscribeRequest& request, const ProgressReporter&,
                                                    std::stop_token stop) const {
    // Only a regular file is uploaded: a FIFO or a device would stream without end.
    struct stat info {};
    // `stat` follows symbolic links, so a link to a regular file is accepted, while a missing
    // file, a folder or a dangling link ends here as an i/o error.
    if (::stat(audio.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw SpeechError::io("cannot read the audio file");
    }
    // A file of exactly the limit still goes out: with a limit of 25,000,000 bytes, 25,000,001 is
    // the first size refused. The failure has no status or request id because nothing was sent.
    if (info.st_size > maxUploadBytes_) {
        throw failure(SpeechErrorClass::rejected, tooLargeCode, std::nullopt, std::nullopt,
                      "the audio is larger than the " + std::string(displayName(http_.provider)) + " upload limit");
    }

    const auto options = OpenAITranscriptionRequest::options(http_.provider, request.model, request.keyterms);
    return convertingToSpeechErrors([&] {
        HTTPResponse answer = upload(audio, request, options, stop);
        // Three things must hold for a second upload: a 400, an answer that does not blame the
        // response format, and something to leave out. Without the last check the same form would
        // be sent twice. The second answer is not tested here again, so there is no third round.
        if (answer.status == 400 && !OpenAITranscript::refusesTimes(answer.body) &&
            (options.diarize || !options.keyterms.empty())) {
            Log::transcribe.info("%{public}s refused diarize or keyterms; once more without them",
                                 rawValue(http_.provider));
            answer = upload(audio, request, options.withoutDiarizeOrKeyterms(), stop);
        }
        return converted(answer, request);
    });
}

HTTPResponse OpenAITranscriptionEngine::upload(const std::filesystem::path& audio, const TranscribeRequest& request,
                                               const OpenAITranscriptionRequest& options, std::stop_token stop) const {
    // The form gets the fixed name "audio" plus the extension, so the recording's own file name is
    // not sent as the part's name.
    const std::string extension = uploadExtension(audio);
    std::vector<MultipartForm::Part> parts{
        MultipartForm::File{"file", "audio." + extension, std::string(mimeType(extension)), audio},
        MultipartForm::Field{"model", request.model},
    };
    for (MultipartForm::Field& field : options.fields()) parts.emplace_back(std::move(field));
    if (request.language) {
        // A language without a two-letter code is left to the service to detect.
        if (auto code = LocalTranscript::iso639_1(*request.language))
            parts.emplace_back(MultipartForm::Field{"language", *code});
    }
    // A fresh UUID in the boundary keeps it from turning up by chance inside the audio bytes,
    // where it would end the part early.
    HTTPBody body = HTTPBody::multipart(MultipartForm(std::move(parts), "ruvel-" + randomUUIDString()));
    // `convertingToSpeechErrors` does not handle FileSystemError, so a file error during the
    // exchange has to become a SpeechError here.
    try {
        return http_.exchange("POST", "/v1/audio/transcriptions", {}, {{"Authorization", "Bearer " + key_.expose()}},
                              std::move(body), uploadTimeout_, std::move(stop));
    } catch (const FileSystemError& error) {
        throw SpeechError::io(error.description());
    }
}

RawTranscript OpenAITranscriptionEngine::converted(const HTTPResponse& answer, const TranscribeRequest& request) const {
    const std::optional<std::string> requestID = answer.requestID();
    const std::string provider(displayName(http_.provider));
    if (answer.isSuccess()) {
        try {
            return {OpenAITranscript::body(answer.body, request.language), requestID};
        } catch (const OpenAITranscriptFailure& conversion) {
            if (conversion.kind() == OpenAITranscriptFailure::Kind::noTimes) {
                throw failure(SpeechErrorClass::rejected, noTimesCode, answer.status, requestID,
                              provider + " gave no times (" + std::string(noTimesCode) + ")");
            }
            // The status is left empty because the HTTP exchange itself succeeded; only the
            // content was unusable. The ModelError is built just for its wording and is never
            // thrown.
            throw failure(
                SpeechErrorClass::transient, "unexpected_response", std::nullopt, requestID,
                ModelError::parse(http_.provider, "transcript", "not a transcription", requestID).description());
        }
    }
    // Must come before the general case below, which would classify this 400 without the
    // `noTimesCode` that names the cause.
    if (answer.status == 400 && OpenAITranscript::refusesTimes(answer.body)) {
        throw failure(SpeechErrorClass::rejected, noTimesCode, 400, requestID,
                      provider + " returned HTTP 400 (" + std::string(noTimesCode) + ")");
    }
    throw ModelError::fromResponse(http_.provider, answer.status, answer.body, requestID);
}

}  // namespace ruvel
