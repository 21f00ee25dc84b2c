#include "capture/PipeWireVideo.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <utility>

#include "Record/HostTime.h"
#include "Record/ScreenCaptureError.h"
#include "capture/FramePacer.h"
#include "capture/FrameScaler.h"

// PipeWire's calling macros, expanded here, compare its signed and unsigned
// interface versions.
#pragma GCC diagnostic ignored "-Wsign-compare"

namespace ruvel {

namespace {

constexpr std::uint64_t startSeconds = 5;

std::optional<PixelLayout> layoutOf(spa_video_format format) {
    switch (format) {
    case SPA_VIDEO_FORMAT_BGRx: return PixelLayout::bgrx;
    case SPA_VIDEO_FORMAT_BGRA: return PixelLayout::bgra;
    case SPA_VIDEO_FORMAT_RGBx: return PixelLayout::rgbx;
    case SPA_VIDEO_FORMAT_RGBA: return PixelLayout::rgba;
    default: return std::nullopt;
    }
}

// PipeWire's process-wide set-up, counted by each user.
struct PipeWireLibrary {
    PipeWireLibrary() { pw_init(nullptr, nullptr); }
    ~PipeWireLibrary() { pw_deinit(); }
};

}  // namespace

struct PipeWireVideo::State {
    State(int descriptor, std::uint32_t nodeId, VideoFrameSize size, std::shared_ptr<ScreenOutput> into,
          std::function<void(int, int)> formatHeard)
        : fd(descriptor),
          node(nodeId),
          pool(size, FramePool::screenPictures),
          output(std::move(into)),
          onFormat(std::move(formatHeard)) {}

    PipeWireLibrary library;
    int fd;
    const std::uint32_t node;
    FramePool pool;
    const std::shared_ptr<ScreenOutput> output;
    const std::function<void(int, int)> onFormat;

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_stream* stream = nullptr;
    spa_source* timer = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook streamListener{};

    // On the loop.
    std::function<void(std::exception_ptr)> started;
    int syncSeq = -1;
    bool nodeSeen = false;
    bool gone = false;
    bool stopped = false;
    spa_video_info_raw format{};
    std::optional<PixelLayout> layout;
    FrameScaler scaler;
    FramePacer pacer;

    // The error is moved on, never copied: a copy released on this thread
    // after the waiter read it would race on its count, which sanitizers
    // cannot see.
    void reportStart(std::exception_ptr error) {
        if (!started) return;
        auto done = std::move(started);
        started = nullptr;
        done(std::move(error));
    }

    void fail(std::int64_t code, const std::string& what) {
        reportStart(std::make_exception_ptr(ScreenCaptureError(code, what)));
    }

    void goneNow() {
        if (gone || stopped) return;
        gone = true;
        if (output) output->sample(FrameStatus::stopped, std::nullopt);
    }

    void formatChanged(const spa_pod* param) {
        spa_video_info_raw info{};
        std::uint32_t mediaType = 0;
        std::uint32_t mediaSubtype = 0;
        if (!param || spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
            mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &info) < 0) {
            return;
        }
        format = info;
        layout = layoutOf(info.format);
        if (onFormat) onFormat(int(info.size.width), int(info.size.height));
        // Memory buffers only: a DMA-BUF would need the graphics card to read.
        std::uint8_t bytes[256];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
        const spa_pod* params[1];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
        pw_stream_update_params(stream, params, 1);
    }

    void process() {
        pw_buffer* buffer = pw_stream_dequeue_buffer(stream);
        if (!buffer) return;
        deliver(buffer->buffer);
        pw_stream_queue_buffer(stream, buffer);
    }

    void deliver(const spa_buffer* buffer) {
        const std::int64_t now = hostNanos();
        if (!output || gone || stopped || !layout || buffer->n_datas < 1) return;
        const spa_data& data = buffer->datas[0];
        if (!data.data || !data.chunk || data.chunk->size == 0) return;
        const int width = int(format.size.width);
        const int height = int(format.size.height);
        const int stride = data.chunk->stride > 0 ? data.chunk->stride : width * 4;
        const std::uint64_t needed = std::uint64_t(stride) * std::uint64_t(height);
        if (width <= 0 || height <= 0 || std::uint64_t(data.chunk->offset) + needed > data.maxsize) return;
        if (!pacer.admit(now) || !output->wantsPicture()) return;
        std::optional<Frame> frame = pool.take(static_cast<std::uint64_t>(now));
        if (!frame) return;  // the consumer is behind: this picture is skipped
        const auto* pixels = static_cast<const std::uint8_t*>(data.data) + data.chunk->offset;
        if (!scaler.scale(pixels, stride, width, height, *layout, *frame)) return;
        output->sample(FrameStatus::complete, std::move(frame));
    }

    // PipeWire's callbacks, with the state as their data.
    static void onStreamState(void* data, pw_stream_state, pw_stream_state state, const char* error) {
        auto* self = static_cast<State*>(data);
        if (state == PW_STREAM_STATE_ERROR) {
            self->fail(ScreenCaptureError::failed, std::string("the screen stream failed: ") + (error ? error : "?"));
        }
    }

    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        if (id == SPA_PARAM_Format) static_cast<State*>(data)->formatChanged(param);
    }

    static void onProcess(void* data) { static_cast<State*>(data)->process(); }

    static const pw_stream_events streamEvents;

    static void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char*, std::uint32_t, const spa_dict*) {
        auto* self = static_cast<State*>(data);
        if (id == self->node) self->nodeSeen = true;
    }

    static void onGlobalRemove(void* data, std::uint32_t id) {
        auto* self = static_cast<State*>(data);
        if (id == self->node) self->goneNow();
    }

    static const pw_registry_events registryEvents;

    // The registry has been read once the core answers the sync sent after it.
    static void onCoreDone(void* data, std::uint32_t id, int seq) {
        auto* self = static_cast<State*>(data);
        if (id != PW_ID_CORE || seq != self->syncSeq) return;
        if (!self->nodeSeen) {
            self->fail(ScreenCaptureError::sourceGone, "the screen's stream is gone");
            return;
        }
        self->reportStart(nullptr);
    }

    static void onCoreError(void* data, std::uint32_t id, int, int, const char* message) {
        auto* self = static_cast<State*>(data);
        if (id == PW_ID_CORE) {
            self->fail(ScreenCaptureError::failed, std::string("PipeWire failed: ") + (message ? message : "?"));
        }
    }

    static const pw_core_events coreEvents;

    static void onStartTimeout(void* data, std::uint64_t) {
        static_cast<State*>(data)->fail(ScreenCaptureError::failed, "PipeWire did not answer");
    }
};

const pw_stream_events PipeWireVideo::State::streamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStreamState;
    events.param_changed = onParamChanged;
    events.process = onProcess;
    return events;
}();

const pw_registry_events PipeWireVideo::State::registryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = onGlobal;
    events.global_remove = onGlobalRemove;
    return events;
}();

const pw_core_events PipeWireVideo::State::coreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = onCoreDone;
    events.error = onCoreError;
    return events;
}();

PipeWireVideo::PipeWireVideo(int fd, std::uint32_t node, VideoFrameSize size, std::shared_ptr<ScreenOutput> output,
                             std::function<void(int, int)> onFormat)
    : state_(std::make_unique<State>(fd, node, size, std::move(output), std::move(onFormat))) {}

PipeWireVideo::~PipeWireVideo() {
    State& state = *state_;
    if (state.fd >= 0) ::close(state.fd);
    if (!state.loop) return;
    pw_thread_loop_lock(state.loop);
    if (state.stream) pw_stream_destroy(state.stream);
    if (state.registry) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(state.registry));
    if (state.timer) pw_loop_destroy_source(pw_thread_loop_get_loop(state.loop), state.timer);
    if (state.core) pw_core_disconnect(state.core);
    pw_thread_loop_unlock(state.loop);
    pw_thread_loop_stop(state.loop);
    if (state.context) pw_context_destroy(state.context);
    pw_thread_loop_destroy(state.loop);
}

void PipeWireVideo::start(std::function<void(std::exception_ptr)> started) {
    State& state = *state_;
    state.loop = pw_thread_loop_new("Ruvel.frames", nullptr);
    if (!state.loop) {
        started(std::make_exception_ptr(ScreenCaptureError(ScreenCaptureError::failed, "no PipeWire loop")));
        return;
    }
    state.context = pw_context_new(pw_thread_loop_get_loop(state.loop), nullptr, 0);
    if (!state.context || pw_thread_loop_start(state.loop) < 0) {
        started(std::make_exception_ptr(ScreenCaptureError(ScreenCaptureError::failed, "no PipeWire context")));
        return;
    }
    pw_thread_loop_lock(state.loop);
    state.started = std::move(started);
    state.core = pw_context_connect_fd(state.context, std::exchange(state.fd, -1), nullptr, 0);
    if (!state.core) {
        state.fail(ScreenCaptureError::failed, "cannot reach PipeWire");
        pw_thread_loop_unlock(state.loop);
        return;
    }
    pw_core_add_listener(state.core, &state.coreListener, &State::coreEvents, &state);
    state.registry = pw_core_get_registry(state.core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(state.registry, &state.registryListener, &State::registryEvents, &state);
    state.stream = pw_stream_new(state.core, "Ruvel screen",
                                 pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                   PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    pw_stream_add_listener(state.stream, &state.streamListener, &State::streamEvents, &state);

    std::uint8_t bytes[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
    const spa_rectangle defaultSize = SPA_RECTANGLE(320, 240);
    const spa_rectangle smallest = SPA_RECTANGLE(1, 1);
    const spa_rectangle largest = SPA_RECTANGLE(16384, 16384);
    const spa_fraction defaultRate = SPA_FRACTION(VideoFormat::framesPerSecond, 1);
    const spa_fraction slowest = SPA_FRACTION(0, 1);
    const spa_fraction fastest = SPA_FRACTION(1000, 1);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &smallest, &largest),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &slowest, &fastest)));
    const int connected = pw_stream_connect(
        state.stream, PW_DIRECTION_INPUT, state.node,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    if (connected < 0) {
        state.fail(ScreenCaptureError::failed,
                   std::string("cannot connect the screen stream: ") + spa_strerror(connected));
    } else {
        state.syncSeq = pw_core_sync(state.core, PW_ID_CORE, 0);
        state.timer = pw_loop_add_timer(pw_thread_loop_get_loop(state.loop), State::onStartTimeout, &state);
        timespec timeout{static_cast<time_t>(startSeconds), 0};
        pw_loop_update_timer(pw_thread_loop_get_loop(state.loop), state.timer, &timeout, nullptr, false);
    }
    pw_thread_loop_unlock(state.loop);
}

void PipeWireVideo::stop() {
    State& state = *state_;
    if (!state.loop) return;
    pw_thread_loop_lock(state.loop);
    state.stopped = true;
    if (state.stream) pw_stream_disconnect(state.stream);
    pw_thread_loop_unlock(state.loop);
}

void PipeWireVideo::markGone() {
    State& state = *state_;
    if (!state.loop) return;
    // Queued on the loop, so the status comes from its thread; the state
    // outlives the loop's thread, which runs or drops the call.
    pw_loop_invoke(
        pw_thread_loop_get_loop(state.loop),
        [](spa_loop*, bool, std::uint32_t, const void*, std::size_t, void* data) -> int {
            static_cast<State*>(data)->goneNow();
            return 0;
        },
        0, nullptr, 0, false, &state);
}

}  // namespace ruvel
