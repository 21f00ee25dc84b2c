/*
 * Turns an audio file into mono float samples by running it through FFmpeg's demuxer, decoder and
 * resampler. decodeAudio refuses anything but a regular file, routes FFmpeg's log, then builds one
 * Decoder and calls decode on it. The constructor opens the stages in order, since each takes its
 * settings from the one before. decode pulls packets, receiveFrames empties the codec after each,
 * and convert appends the result to the shared samples_. A Decoder serves one decode: at its end
 * the codec is drained and samples_ is moved out.
 */
#include "speech/AudioDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <memory>

#include "Base/FfmpegLog.h"
#include "Speech/SpeechError.h"

namespace ruvel::speech {

namespace {

SpeechError unreadable() {
    return SpeechError(SpeechFailure{SpeechError::Class::rejected, "audio_unreadable", std::nullopt, std::nullopt,
                                     "the audio cannot be decoded"});
}

// FFmpeg's free functions take the address of a pointer and null it; in these closers that is the
// parameter's own copy, as unique_ptr is already letting go of its pointer.
struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ResamplerCloser {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

class Decoder {
public:
    Decoder(const std::filesystem::path& file, std::size_t limit) : limit_(limit) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) throw unreadable();
        // Owned only from here: a failed avformat_open_input has already freed its context.
        format_.reset(format);
        if (avformat_find_stream_info(format_.get(), nullptr) < 0) throw unreadable();
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream_ < 0 || codec == nullptr) throw unreadable();
        codec_.reset(avcodec_alloc_context3(codec));
        if (!codec_ || avcodec_parameters_to_context(codec_.get(), format_->streams[stream_]->codecpar) < 0 ||
            avcodec_open2(codec_.get(), codec, nullptr) < 0) {
            throw unreadable();
        }
        openResampler();
    }

    std::vector<float> decode() {
        // The stated duration, when there is one, saves regrowing an hour of samples.
        if (format_->duration > 0) {
            // The duration is in microseconds and rounded up past the next second: 90.5 s gives 91
            // * 16000 = 1,456,000 samples. The cap at limit_ keeps a wrong header from reserving
            // more than the result may hold.
            const auto expected = static_cast<std::size_t>(format_->duration / AV_TIME_BASE + 1) * sampleRate;
            samples_.reserve(std::min(expected, limit_));
        }
        std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!packet || !frame_) throw std::bad_alloc();
        while (av_read_frame(format_.get(), packet.get()) >= 0) {
            if (packet->stream_index == stream_) {
                const int sent = avcodec_send_packet(codec_.get(), packet.get());
                // A damaged packet costs its own samples only, as in FFmpeg's own tools.
                if (sent < 0 && sent != AVERROR_INVALIDDATA) throw unreadable();
                // Counted rather than thrown, so that decoding goes on; the count matters only if
                // no samples come out at all.
                if (sent < 0) ++damaged_;
                receiveFrames();
            }
            av_packet_unref(packet.get());
        }
        // A null packet tells the codec that the input has ended, so it gives up the frames it
        // still holds. They must pass through the resampler before convert(nullptr, 0) flushes its
        // own delayed tail; without both steps the end of the recording would be missing.
        avcodec_send_packet(codec_.get(), nullptr);
        receiveFrames();
        convert(nullptr, 0);
        if (damaged_ > 0 && samples_.empty()) throw unreadable();
        return std::move(samples_);
    }

private:
    // Mono by averaging: a plain sum of the channels leaves [-1, 1], which
    // the speaker models expect their samples to keep.
    void openResampler() {
        const int channels = codec_->ch_layout.nb_channels;
        if (channels <= 0 || codec_->sample_rate <= 0) throw unreadable();
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        SwrContext* resampler = nullptr;
        if (swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, sampleRate, &codec_->ch_layout,
                                codec_->sample_fmt, codec_->sample_rate, 0, nullptr) < 0) {
            throw unreadable();
        }
        resampler_.reset(resampler);
        // One weight per input channel for the single output row. In stereo each is 0.5, so 0.8
        // and 0.4 become 0.6 where a sum would give 1.2. The matrix has to be set before swr_init,
        // which fixes the mix.
        std::vector<double> matrix(static_cast<std::size_t>(channels), 1.0 / channels);
        if (swr_set_matrix(resampler_.get(), matrix.data(), channels) < 0 || swr_init(resampler_.get()) < 0) {
            throw unreadable();
        }
    }

    void receiveFrames() {
        while (true) {
            const int received = avcodec_receive_frame(codec_.get(), frame_.get());
            // EAGAIN means the codec wants another packet, EOF that draining is complete; both are
            // normal ends.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
            if (received < 0) {
                ++damaged_;
                return;
            }
            // extended_data reaches every plane of planar audio, also beyond the eight channels
            // that data can hold.
            convert(const_cast<const std::uint8_t**>(frame_->extended_data), frame_->nb_samples);
            av_frame_unref(frame_.get());
        }
    }

    void convert(const std::uint8_t** input, int count) {
        // An upper bound that includes samples the resampler still holds. A 1024-sample frame at
        // 48 kHz yields about 341, so samples_ grows by the bound and is then cut back to what was
        // written.
        const int room = swr_get_out_samples(resampler_.get(), count);
        if (room < 0) throw unreadable();
        if (room == 0) return;
        const std::size_t used = samples_.size();
        samples_.resize(used + static_cast<std::size_t>(room));
        auto* out = reinterpret_cast<std::uint8_t*>(samples_.data() + used);
        const int written = swr_convert(resampler_.get(), &out, room, input, count);
        if (written < 0) throw unreadable();
        samples_.resize(used + static_cast<std::size_t>(written));
        // Tested after each conversion, so an overlong file fails as soon as it passes the limit;
        // exactly limit_ samples are accepted.
        if (samples_.size() > limit_) throw unreadable();
    }

    std::size_t limit_;
    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::unique_ptr<AVCodecContext, CodecCloser> codec_;
    std::unique_ptr<SwrContext, ResamplerCloser> resampler_;
    std::unique_ptr<AVFrame, FrameCloser> frame_;
    int stream_ = -1;
    int damaged_ = 0;
    std::vector<float> samples_;
};

}  // namespace

std::vector<float> decodeAudio(const std::filesystem::path& file, std::size_t limit) {
    // FFmpeg would wait forever on a pipe and follow a link anywhere.
    std::error_code error;
    if (std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::regular) {
        throw unreadable();
    }
    routeFfmpegLog({av_log_set_callback, av_log_format_line2});
    return Decoder(file, limit).decode();
}

}  // namespace ruvel::speech
