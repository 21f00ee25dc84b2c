#include "movie/FfmpegMovie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}
#include <malloc.h>
#include <x265.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "Audio/AudioFile.h"
#include "Base/FfmpegLog.h"
#include "Base/FileSystemError.h"
#include "Base/Processors.h"
#include "Record/CaptureError.h"

namespace ruvel::FfmpegMovie {

namespace {

constexpr AVRational nanosecond{1, 1'000'000'000};
constexpr AVRational videoTimeBase{1, MovieSink::videoTicksPerSecond};
constexpr AVRational frameInterval{1, VideoFormat::framesPerSecond};
constexpr AVRational audioTimeBase{1, MovieSink::sampleRate};
constexpr int ioBufferBytes = 64 * 1024;
constexpr unsigned maximumFrameThreads = 4;

[[noreturn]] void raise(const char* function, int code) { throw CaptureError::status(function, code); }

void check(const char* function, int result) {
    if (result < 0) raise(function, result);
}

struct FormatFree {
    void operator()(AVFormatContext* format) const { avformat_free_context(format); }
};
struct CodecFree {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct IoFree {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct FifoFree {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct DictionaryFree {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using AvFrame = std::unique_ptr<AVFrame, FrameFree>;

// Options handed to FFmpeg: what it does not use stays here and goes with it.
class Options {
public:
    void set(const char* key, const std::string& value) {
        check("av_dict_set", av_dict_set(&raw_, key, value.c_str(), 0));
    }
    AVDictionary** get() { return &raw_; }
    ~Options() { av_dict_free(&raw_); }

private:
    AVDictionary* raw_ = nullptr;
};

Packet newPacket() {
    Packet packet(av_packet_alloc());
    if (!packet) raise("av_packet_alloc", AVERROR(ENOMEM));
    return packet;
}

AvFrame newFrame() {
    AvFrame frame(av_frame_alloc());
    if (!frame) raise("av_frame_alloc", AVERROR(ENOMEM));
    return frame;
}

Codec newEncoder(const char* name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) raise("avcodec_find_encoder_by_name", AVERROR_ENCODER_NOT_FOUND);
    Codec context(avcodec_alloc_context3(codec));
    if (!context) raise("avcodec_alloc_context3", AVERROR(ENOMEM));
    // The movie keeps the codec's setup once, in its sample description.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return context;
}

// Nothing may cross FFmpeg's C frames, so a failed write becomes its error code.
template <class Byte>
int writeBytes(void* file, Byte* bytes, int size) {
    try {
        static_cast<ByteSink*>(file)->write({bytes, static_cast<std::size_t>(size)});
        return size;
    } catch (const FileSystemError& error) {
        return AVERROR(error.code());
    } catch (...) {
        return AVERROR_UNKNOWN;
    }
}

// Gives a frame back to its pool when the encoder lets go of its picture.
void releaseFrame(void* frame, std::uint8_t*) { delete static_cast<Frame*>(frame); }

// libx265 keeps a table of motion costs for each quantiser it has used,
// half a megabyte each (17 MB after seconds of a 1600×1000 screen), for the
// process's life: FFmpeg never calls x265_cleanup, which frees them and which
// no open encoder may see. Held from before a movie's encoder is made to
// after it is freed, the last one in the process frees the tables: the count
// is the core's (Base/FfmpegLog.h), not this copy's. They lie amid the
// encoder's buffers, freed in its threads' arena, which keeps those pages
// until trimmed (measured: 8 MB more).
class X265Tables {
public:
    X265Tables() { x265EncoderOpens(); }
    ~X265Tables() {
        x265EncoderCloses([] {
            x265_cleanup();
            ::malloc_trim(0);
        });
    }
    X265Tables(const X265Tables&) = delete;
    X265Tables& operator=(const X265Tables&) = delete;
};

// One timeline without negative times. A movie written in fragments from its
// start cannot carry the edit list that would hide the AAC encoder's priming
// samples or a B-frame decode delay, and FFmpeg would shift the tracks to make
// such times positive, unevenly. So x265 makes no B-frames (decoding order is
// display order), audio packets are placed after the priming, and frames that
// much later too: each frame stays with the sound captured with it.
class FfmpegMovieSink final : public MovieSink {
public:
    FfmpegMovieSink(const std::filesystem::path& file, VideoFrameSize size) {
        openVideo(size);
        openAudio();
        // The file is made only once both encoders accepted their settings.
        openContainer(file);
    }

    void appendAudio(std::span<const float> samples, std::int64_t position) override {
        const std::int64_t end = fifoEnd_;
        if (position > end) {
            padSilence(position - end);
        } else if (position < end) {
            samples = samples.subspan(std::min<std::size_t>(samples.size(), static_cast<std::size_t>(end - position)));
        }
        feed(samples);
    }

    void appendVideo(Frame frame, std::uint64_t mediaNanos) override {
        const std::int64_t pts =
            av_rescale_q(static_cast<std::int64_t>(mediaNanos), nanosecond, videoTimeBase) + primingTicks_;

        AvFrame picture = newFrame();
        picture->width = frame.size().width;
        picture->height = frame.size().height;
        picture->format = AV_PIX_FMT_YUV420P;
        picture->pts = pts;
        const Frame::Plane planes[] = {Frame::Plane::y, Frame::Plane::u, Frame::Plane::v};
        for (int i = 0; i < 3; ++i) {
            picture->data[i] = frame.plane(planes[i]).data();
            picture->linesize[i] = frame.stride(planes[i]);
        }
        // The encoder reads the pool's picture in place; the frame goes back
        // to its pool when the encoder's last reference to it goes.
        const auto end = frame.plane(Frame::Plane::v).data() + frame.plane(Frame::Plane::v).size();
        const auto bytes = static_cast<std::size_t>(end - picture->data[0]);
        auto owner = std::make_unique<Frame>(std::move(frame));
        picture->buf[0] = av_buffer_create(picture->data[0], bytes, releaseFrame, owner.get(), 0);
        if (!picture->buf[0]) raise("av_buffer_create", AVERROR(ENOMEM));
        owner.release();
        check("avcodec_send_frame", avcodec_send_frame(video_.get(), picture.get()));
        picture.reset();
        drain(video_.get(), videoStream_);
    }

    void finish() override {
        if (const int left = av_audio_fifo_size(fifo_.get()); left > 0) encodeAudio(left);
        check("avcodec_send_frame", avcodec_send_frame(audio_.get(), nullptr));
        drain(audio_.get(), audioStream_);
        check("avcodec_send_frame", avcodec_send_frame(video_.get(), nullptr));
        drain(video_.get(), videoStream_);
        if (heldVideo_->data) {
            heldVideo_->duration = av_rescale_q(1, frameInterval, videoStream_->time_base);
            check("av_interleaved_write_frame", av_interleaved_write_frame(format_.get(), heldVideo_.get()));
        }
        check("av_write_trailer", av_write_trailer(format_.get()));
    }

private:
    void openVideo(VideoFrameSize size) {
        video_ = newEncoder("libx265");
        video_->width = size.width;
        video_->height = size.height;
        video_->pix_fmt = AV_PIX_FMT_YUV420P;
        video_->color_range = AVCOL_RANGE_MPEG;
        video_->color_primaries = AVCOL_PRI_BT709;
        video_->color_trc = AVCOL_TRC_BT709;
        video_->colorspace = AVCOL_SPC_BT709;
        video_->time_base = videoTimeBase;
        video_->framerate = {VideoFormat::framesPerSecond, 1};
        video_->bit_rate = VideoFormat::bitRate;
        Options options;
        options.set("preset", std::string(preset));
        options.set("x265-params", x265Params());
        check("avcodec_open2", avcodec_open2(video_.get(), video_->codec, options.get()));
    }

    void openAudio() {
        audio_ = newEncoder("aac");
        audio_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio_->sample_rate = sampleRate;
        av_channel_layout_default(&audio_->ch_layout, 1);
        audio_->bit_rate = VideoFormat::audioBitRate;
        audio_->time_base = audioTimeBase;
        check("avcodec_open2", avcodec_open2(audio_.get(), audio_->codec, nullptr));
        fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, audio_->frame_size));
        if (!fifo_) raise("av_audio_fifo_alloc", AVERROR(ENOMEM));
        primingTicks_ = av_rescale_q(audio_->initial_padding, audioTimeBase, videoTimeBase);
    }

    void openContainer(const std::filesystem::path& path) {
        AVFormatContext* format = nullptr;
        check("avformat_alloc_output_context2", avformat_alloc_output_context2(&format, nullptr, "mov", nullptr));
        format_.reset(format);
        videoStream_ = newStream(video_.get(), videoTimeBase);
        videoStream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        audioStream_ = newStream(audio_.get(), audioTimeBase);

        // Made as the audio part is: a new file, never through a link.
        file_.emplace(AudioFile::create(path, 0644));
        auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferBytes));
        if (!buffer) raise("av_malloc", AVERROR(ENOMEM));
        io_.reset(avio_alloc_context(buffer, ioBufferBytes, 1, &*file_, nullptr, writeBytes, nullptr));
        if (!io_) {
            av_free(buffer);
            raise("avio_alloc_context", AVERROR(ENOMEM));
        }
        format_->pb = io_.get();
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;

        Options options;
        options.set("movflags", "empty_moov+default_base_moof");
        options.set("frag_duration", std::to_string(VideoFormat::fragmentSeconds * 1'000'000));
        check("avformat_write_header", avformat_write_header(format_.get(), options.get()));
    }

    AVStream* newStream(const AVCodecContext* codec, AVRational timeBase) {
        AVStream* stream = avformat_new_stream(format_.get(), nullptr);
        if (!stream) raise("avformat_new_stream", AVERROR(ENOMEM));
        check("avcodec_parameters_from_context", avcodec_parameters_from_context(stream->codecpar, codec));
        stream->time_base = timeBase;
        return stream;
    }

    // Samples go into the FIFO until it holds a whole AAC frame.
    void feed(std::span<const float> samples) {
        const int frameSize = audio_->frame_size;
        while (!samples.empty()) {
            const int room = frameSize - av_audio_fifo_size(fifo_.get());
            const int count = static_cast<int>(std::min<std::size_t>(samples.size(), static_cast<std::size_t>(room)));
            void* data = const_cast<float*>(samples.data());
            const int written = av_audio_fifo_write(fifo_.get(), &data, count);
            if (written < count) raise("av_audio_fifo_write", written < 0 ? written : AVERROR(ENOMEM));
            fifoEnd_ += count;
            samples = samples.subspan(static_cast<std::size_t>(count));
            if (av_audio_fifo_size(fifo_.get()) == frameSize) encodeAudio(frameSize);
        }
    }

    void padSilence(std::int64_t count) {
        static constexpr std::array<float, 1024> silence{};
        while (count > 0) {
            const auto part = static_cast<std::size_t>(std::min<std::int64_t>(count, silence.size()));
            feed(std::span(silence).first(part));
            count -= static_cast<std::int64_t>(part);
        }
    }

    void encodeAudio(int count) {
        AvFrame frame = newFrame();
        frame->nb_samples = count;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = sampleRate;
        check("av_channel_layout_copy", av_channel_layout_copy(&frame->ch_layout, &audio_->ch_layout));
        check("av_frame_get_buffer", av_frame_get_buffer(frame.get(), 0));
        frame->pts = fifoEnd_ - av_audio_fifo_size(fifo_.get());
        const int read = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), count);
        if (read < count) raise("av_audio_fifo_read", read < 0 ? read : AVERROR_BUG);
        check("avcodec_send_frame", avcodec_send_frame(audio_.get(), frame.get()));
        drain(audio_.get(), audioStream_);
    }

    void drain(AVCodecContext* codec, AVStream* stream) {
        for (;;) {
            const int received = avcodec_receive_packet(codec, packet_.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
            check("avcodec_receive_packet", received);
            packet_->stream_index = stream->index;
            if (stream == audioStream_) {
                packet_->pts += audio_->initial_padding;
                packet_->dts += audio_->initial_padding;
            }
            av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
            if (stream == videoStream_) {
                // A video packet waits for the next one, whose time gives its
                // duration: frames come only when the picture changes.
                std::swap(packet_, heldVideo_);
                if (!packet_->data) continue;
                packet_->duration = heldVideo_->dts - packet_->dts;
            }
            check("av_interleaved_write_frame", av_interleaved_write_frame(format_.get(), packet_.get()));
        }
    }

    // First, so that it goes after the encoder.
    X265Tables x265_;
    Codec video_;
    Codec audio_;
    std::unique_ptr<AVAudioFifo, FifoFree> fifo_;
    std::int64_t fifoEnd_ = 0;       // the audio position just past the FIFO's last sample
    std::int64_t primingTicks_ = 0;  // the encoder's priming samples, in video ticks
    Packet packet_ = newPacket();
    Packet heldVideo_ = newPacket();
    // The file outlives the I/O context that writes into it, which outlives
    // the muxer that uses it.
    std::optional<AudioFile> file_;
    std::unique_ptr<AVIOContext, IoFree> io_;
    std::unique_ptr<AVFormatContext, FormatFree> format_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
};

}  // namespace

std::string x265Params() {
    const unsigned frameThreads = std::min(usableProcessors(), maximumFrameThreads);
    const int keyint = VideoFormat::framesPerSecond * VideoFormat::fragmentSeconds;
    return "keyint=" + std::to_string(keyint) + ":bframes=0:pools=none:frame-threads=" + std::to_string(frameThreads) +
           ":log-level=error";
}

std::unique_ptr<MovieSink> makeSink(const std::filesystem::path& file, VideoFrameSize size) {
    routeFfmpegLog({av_log_set_callback, av_log_format_line2});
    return std::make_unique<FfmpegMovieSink>(file, size);
}

}  // namespace ruvel::FfmpegMovie

extern "C" {
extern ruvel::FfmpegMovie::MakeSink* const ruvel_movie_make_sink;
ruvel::FfmpegMovie::MakeSink* const ruvel_movie_make_sink = &ruvel::FfmpegMovie::makeSink;
}
