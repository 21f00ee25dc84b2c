/*
 * Decodes a movie's best audio stream to its end and collects the first channel as one run of
 * floats. It opens the movie with openMovie, then feeds the chosen stream's packets to one decoder
 * and drains the frames after each. Failures are told through MovieSound's error, not thrown.
 */
#pragma once
// The sound of a movie as a player hears it, with no code of ours: FFmpeg's
// demuxer and decoder, the first channel of its audio stream as floats.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MovieProbe.h"

namespace ruvel::test {

struct MovieSound {
    std::string error;  // empty when the sound was read
    int sampleRate = 0;
    std::vector<float> samples;
};

inline MovieSound movieSound(const std::filesystem::path& path) {
    MovieSound sound;
    const OpenedMovie format = openMovie(path, sound.error);
    if (!format) return sound;
    const AVCodec* codec = nullptr;
    // Picks the stream and its decoder together; a negative index means that there is no audio
    // stream or no decoder for it.
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || !codec) {
        sound.error = "the movie has no sound FFmpeg can decode";
        return sound;
    }
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> decoder(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    if (!decoder || avcodec_parameters_to_context(decoder.get(), format->streams[index]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        sound.error = "FFmpeg cannot open the sound's decoder";
        return sound;
    }
    sound.sampleRate = decoder->sample_rate;
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    const auto receive = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            const auto layout = AVSampleFormat(frame->format);
            if (layout != AV_SAMPLE_FMT_FLTP && layout != AV_SAMPLE_FMT_FLT) {
                // Decoding goes on after this, so callers must look at error before they use the
                // samples.
                sound.error = "the sound does not decode to floats";
            } else {
                // Planar or interleaved, the first channel's samples lie this far apart.
                const int stride = layout == AV_SAMPLE_FMT_FLT ? frame->ch_layout.nb_channels : 1;
                const auto* first = reinterpret_cast<const float*>(frame->extended_data[0]);
                // Interleaved stereo has a stride of 2 and takes first[0], first[2], first[4];
                // planar sound has a stride of 1, as extended_data[0] holds the first channel
                // alone.
                for (int i = 0; i < frame->nb_samples; ++i) sound.samples.push_back(first[i * stride]);
            }
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        // One packet may yield several frames or none, so receive drains the decoder until it asks
        // for more.
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) == 0) receive();
        av_packet_unref(packet.get());
    }
    // A null packet flushes the decoder; without it the frames it still holds would be missing
    // from the end.
    if (avcodec_send_packet(decoder.get(), nullptr) == 0) receive();
    return sound;
}

}  // namespace ruvel::test
