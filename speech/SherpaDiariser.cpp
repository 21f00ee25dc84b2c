// The diariser: sherpa-onnx's offline speaker diarisation (pyannote-style
// segmentation, speaker embeddings, clustering) over the speaker models.

#include <memory>

#include "Speech/SpeechError.h"
#include "sherpa-onnx/c-api/c-api.h"
#include "speech/ModelFiles.h"
#include "speech/Recognition.h"

namespace ruvel::speech {

namespace {

struct DiarizationCloser {
    void operator()(const SherpaOnnxOfflineSpeakerDiarization* diarization) const {
        SherpaOnnxDestroyOfflineSpeakerDiarization(diarization);
    }
};
struct ResultCloser {
    void operator()(const SherpaOnnxOfflineSpeakerDiarizationResult* result) const {
        SherpaOnnxOfflineSpeakerDiarizationDestroyResult(result);
    }
};
struct SegmentsCloser {
    void operator()(const SherpaOnnxOfflineSpeakerDiarizationSegment* segments) const {
        SherpaOnnxOfflineSpeakerDiarizationDestroySegment(segments);
    }
};

class SherpaDiariser final : public Diariser {
public:
    // The engine's diariser settings on sherpa-onnx's configuration:
    // - model folder: the segmentation and embedding files of the speaker
    //   folder, each checked against its recorded hash first;
    // - repository, hub, revision, downloads, access token: none, the library
    //   only reads local files;
    // - segmenter and embedder workers: engineThreads() each, the threads
    //   of each model's pool;
    // - full redundancy: the library always slides its segmentation window
    //   with overlap; nothing to set;
    // - verbose output and log level: debug off;
    // - clustering, minimum turn and gap lengths: the library's defaults
    //   (unknown speaker count, threshold 0.5, 0.3 s on, 0.5 s off).
    SherpaDiariser(const SpeechModelFolder& folder, const SpeechModelLayout& layout)
        : segmentation_(verifiedModelFile(folder, layout, layout.segmentationModel())),
          embedding_(verifiedModelFile(folder, layout, layout.embeddingModel())) {
        SherpaOnnxOfflineSpeakerDiarizationConfig config{};
        config.segmentation.pyannote.model = segmentation_.c_str();
        config.segmentation.num_threads = engineThreads();
        config.segmentation.debug = 0;
        config.segmentation.provider = "cpu";
        config.embedding.model = embedding_.c_str();
        config.embedding.num_threads = engineThreads();
        config.embedding.debug = 0;
        config.embedding.provider = "cpu";
        config.clustering.num_clusters = -1;
        config.clustering.threshold = 0.5f;
        config.min_duration_on = 0.3f;
        config.min_duration_off = 0.5f;
        diarization_.reset(SherpaOnnxCreateOfflineSpeakerDiarization(&config));
        if (!diarization_ || SherpaOnnxOfflineSpeakerDiarizationGetSampleRate(diarization_.get()) != sampleRate) {
            throw SpeechError::cannotLoad();
        }
    }

    std::optional<std::vector<DiarisedSegment>> diarise(const std::vector<float>& samples) override {
        if (samples.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
        std::unique_ptr<const SherpaOnnxOfflineSpeakerDiarizationResult, ResultCloser> result(
            SherpaOnnxOfflineSpeakerDiarizationProcess(diarization_.get(), samples.data(),
                                                       static_cast<std::int32_t>(samples.size())));
        if (!result) return std::nullopt;
        const auto count = SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments(result.get());
        std::vector<DiarisedSegment> segments;
        if (count <= 0) return segments;
        std::unique_ptr<const SherpaOnnxOfflineSpeakerDiarizationSegment, SegmentsCloser> sorted(
            SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime(result.get()));
        if (!sorted) return std::nullopt;
        for (std::int32_t i = 0; i < count; ++i) {
            const auto& segment = sorted.get()[i];
            segments.push_back({segment.start, segment.end, {segment.speaker}});
        }
        return segments;
    }

private:
    std::string segmentation_;
    std::string embedding_;
    std::unique_ptr<const SherpaOnnxOfflineSpeakerDiarization, DiarizationCloser> diarization_;
};

}  // namespace

std::unique_ptr<Diariser> makeSherpaDiariser(const SpeechModelFolder& folder, const SpeechModelLayout& layout) {
    return std::make_unique<SherpaDiariser>(folder, layout);
}

}  // namespace ruvel::speech
