/*
 * Decodes a whole file into samples and header values that tests compare with what went into the
 * encoder. Failures come back as text in the result and not as exceptions, so a caller checks that
 * text first; packets decoded before a failure stay in the result. The root mean square gives a
 * loudness for comparing sound that a lossy codec has changed.
 */
#pragma once
// Reads an Ogg Opus file the way a player would, with no code of ours:
// FFmpeg's demuxer (page CRCs checked) and libopus's decoder.

extern "C" {
#include <libavformat/avformat.h>
}
#include <opus.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ruvel::test {

struct DecodedOpus {
    std::string error;  // empty when the whole file was read
    int preSkip = 0;
    int channels = 0;
    std::size_t packets = 0;
    // A player drops the first preSkip samples, so a caller steps over them to line up with the
    // input.
    std::vector<float> samples;  // everything decoded, pre-skip included
};

inline DecodedOpus decodeWithFFmpeg(const std::filesystem::path& path) {
    DecodedOpus out;
    AVFormatContext* raw = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "err_detect", "crccheck", 0);
    const int opened = avformat_open_input(&raw, path.c_str(), nullptr, &options);
    // The dictionary still belongs to the caller after the open and is freed on both outcomes.
    av_dict_free(&options);
    // A failed open frees the context itself, so there is nothing to close yet.
    if (opened < 0) {
        out.error = "FFmpeg cannot open the file";
        return out;
    }
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> format(
        raw, [](AVFormatContext* f) { avformat_close_input(&f); });
    if (avformat_find_stream_info(format.get(), nullptr) < 0 || format->nb_streams != 1) {
        out.error = "FFmpeg finds no single stream";
        return out;
    }
    const AVCodecParameters* codec = format->streams[0]->codecpar;
    // 19 bytes is the smallest Opus header, so the two bytes read below exist.
    if (codec->codec_id != AV_CODEC_ID_OPUS || codec->extradata_size < 19 || codec->sample_rate != 48000) {
        out.error = "FFmpeg does not see a 48 kHz Opus stream";
        return out;
    }
    // The pre-skip is stored low byte first: 0x38 and 0x01 give 56 + 256 = 312.
    out.preSkip = codec->extradata[10] | codec->extradata[11] << 8;
    out.channels = codec->ch_layout.nb_channels;

    int error = 0;
    std::unique_ptr<OpusDecoder, void (*)(OpusDecoder*)> decoder(opus_decoder_create(48000, 1, &error),
                                                                 opus_decoder_destroy);
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    // 5760 samples are 120 ms at 48 kHz, the longest an Opus packet can last.
    float pcm[5760];
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        const int n = opus_decode_float(decoder.get(), packet->data, packet->size, pcm, 5760, 0);
        av_packet_unref(packet.get());
        if (n < 0) {
            out.error = std::string("libopus cannot decode a packet: ") + opus_strerror(n);
            return out;
        }
        ++out.packets;
        out.samples.insert(out.samples.end(), pcm, pcm + n);
    }
    return out;
}

inline double rms(const float* samples, std::size_t count) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
    // An empty range counts as silence instead of dividing by zero.
    return count ? std::sqrt(sum / double(count)) : 0;
}

}  // namespace ruvel::test
