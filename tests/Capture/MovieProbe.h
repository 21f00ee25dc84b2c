#pragma once
// Reads a movie back the way a player would, with no code of ours: FFmpeg's
// demuxer and decoders. Gives each stream's codec, tag, size or sample rate,
// the times of its packets and what its decoder made of them.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ruvel::test {

struct ProbedStream {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec = AV_CODEC_ID_NONE;
    std::uint32_t tag = 0;
    int width = 0, height = 0;
    int sampleRate = 0, channels = 0;
    AVRational timeBase{0, 1};
    std::vector<std::int64_t> pts;  // in timeBase, in decoding order
    std::int64_t end = 0;           // the latest pts plus its packet's duration
    int decodedFrames = 0;          // pictures, or audio frames
    std::int64_t decodedSamples = 0;
    std::vector<int> centreLuma;  // each decoded picture's Y at its centre, in order

    double seconds(std::int64_t ticks) const { return static_cast<double>(ticks) * av_q2d(timeBase); }
    // From the earliest presentation time to the end of the last packet.
    double durationSeconds() const {
        std::int64_t first = end;
        for (auto t : pts) first = std::min(first, t);
        return seconds(end - first);
    }
};

struct ProbedMovie {
    std::string error;  // empty when the movie opened
    std::vector<ProbedStream> streams;
};

using OpenedMovie = std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)>;

// The movie at `path` opened with its streams' information; none, and
// `error` said, when FFmpeg cannot open or read it.
inline OpenedMovie openMovie(const std::filesystem::path& path, std::string& error) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        error = "FFmpeg cannot open the movie";
        return {nullptr, [](AVFormatContext*) {}};
    }
    OpenedMovie format(raw, [](AVFormatContext* f) { avformat_close_input(&f); });
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        error = "FFmpeg finds no stream information";
        format.reset();
    }
    return format;
}

inline ProbedMovie probeMovie(const std::filesystem::path& path) {
    ProbedMovie movie;
    const OpenedMovie format = openMovie(path, movie.error);
    if (!format) return movie;
    using Codec = std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)>;
    std::vector<Codec> decoders;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* parameters = stream->codecpar;
        ProbedStream probed;
        probed.type = parameters->codec_type;
        probed.codec = parameters->codec_id;
        probed.tag = parameters->codec_tag;
        probed.width = parameters->width;
        probed.height = parameters->height;
        probed.sampleRate = parameters->sample_rate;
        probed.channels = parameters->ch_layout.nb_channels;
        probed.timeBase = stream->time_base;
        movie.streams.push_back(probed);
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        Codec decoder(codec ? avcodec_alloc_context3(codec) : nullptr,
                      [](AVCodecContext* c) { avcodec_free_context(&c); });
        if (decoder && (avcodec_parameters_to_context(decoder.get(), parameters) < 0 ||
                        avcodec_open2(decoder.get(), codec, nullptr) < 0)) {
            decoder.reset();
        }
        decoders.push_back(std::move(decoder));
    }
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    auto receive = [&](std::size_t index) {
        while (avcodec_receive_frame(decoders[index].get(), frame.get()) == 0) {
            ++movie.streams[index].decodedFrames;
            movie.streams[index].decodedSamples += frame->nb_samples;
            if (movie.streams[index].type == AVMEDIA_TYPE_VIDEO && frame->data[0]) {
                movie.streams[index].centreLuma.push_back(
                    frame->data[0][static_cast<std::ptrdiff_t>(frame->height / 2) * frame->linesize[0] +
                                   frame->width / 2]);
            }
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        const auto index = static_cast<std::size_t>(packet->stream_index);
        auto& stream = movie.streams[index];
        stream.pts.push_back(packet->pts);
        stream.end = std::max(stream.end, packet->pts + packet->duration);
        if (decoders[index] && avcodec_send_packet(decoders[index].get(), packet.get()) == 0) receive(index);
        av_packet_unref(packet.get());
    }
    for (std::size_t i = 0; i < decoders.size(); ++i) {
        if (decoders[i] && avcodec_send_packet(decoders[i].get(), nullptr) == 0) receive(i);
    }
    return movie;
}

}  // namespace ruvel::test
