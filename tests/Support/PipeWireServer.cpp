/*
 * Runs a PipeWire daemon and WirePlumber for tests as background processes, and plays a screen by
 * means of a video source of one colour. The server's constructor starts the daemon, waits for its
 * socket, and only then starts WirePlumber and waits until a client sees its metadata; a step that
 * fails leaves its reason in failure_. VideoNode has a client of its own, whose loop runs a timer
 * that triggers the stream, which then asks for a filled buffer. These callbacks run on the loop's
 * thread, so other threads touch the stream under the loop's lock and read the node id and the
 * picture count as atomics.
 */
#include "Support/PipeWireServer.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

#include "Support/ServiceStart.h"

// PipeWire's calling macros, expanded here, compare signed and unsigned versions.
#pragma GCC diagnostic ignored "-Wsign-compare"

namespace ruvel::test {

namespace {

// Asks `done` before looking at the clock, so it is asked at least once. A slow `done` can overrun
// `timeout`, as it is never interrupted.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A client of the server on a thread loop of its own.
struct Client {
    explicit Client(int fd) {
        pw_init(nullptr, nullptr);
        loop = pw_thread_loop_new("test-pipewire", nullptr);
        context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
        pw_thread_loop_start(loop);
        // The loop's thread is already running, so connecting needs the lock. `core` stays null
        // when it fails, and users of Client test it first.
        pw_thread_loop_lock(loop);
        core = pw_context_connect_fd(context, fd, nullptr, 0);
        pw_thread_loop_unlock(loop);
    }
    ~Client() {
        pw_thread_loop_lock(loop);
        if (core) pw_core_disconnect(core);
        pw_thread_loop_unlock(loop);
        // Stopping joins the loop's thread, which needs the lock to finish, so the lock is
        // released before. The context goes after the stop, when nothing runs on the loop any
        // more, and before the loop it was made on.
        pw_thread_loop_stop(loop);
        pw_context_destroy(context);
        pw_thread_loop_destroy(loop);
        pw_deinit();
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    pw_thread_loop* loop;
    pw_context* context;
    pw_core* core;
};

// Whether WirePlumber has made its "default" metadata: it then links streams.
bool wirePlumberJoined(int fd) {
    Client client(fd);
    if (!client.core) return false;
    std::atomic<bool> seen{false};
    spa_hook listener{};
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    // A plain C callback cannot capture, so `seen` arrives through `data`. `props` may be null,
    // and so may the name looked up in it.
    events.global = [](void* data, std::uint32_t, std::uint32_t, const char* type, std::uint32_t,
                       const spa_dict* props) {
        const char* name = props ? spa_dict_lookup(props, "metadata.name") : nullptr;
        if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0 && name && std::strcmp(name, "default") == 0) {
            *static_cast<std::atomic<bool>*>(data) = true;
        }
    };
    pw_thread_loop_lock(client.loop);
    // A new registry announces the objects that already exist as well, so metadata made before
    // this client came is found too. Adding the listener under the same lock keeps those
    // announcements from slipping by.
    pw_registry* registry = pw_core_get_registry(client.core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry, &listener, &events, &seen);
    pw_thread_loop_unlock(client.loop);
    const bool joined = waitFor([&] { return seen.load(); }, std::chrono::seconds(1));
    // The listener, its events and `seen` are locals that die before `client` does, so the
    // registry has to go first, under the lock, or a late event would reach dead objects.
    pw_thread_loop_lock(client.loop);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    pw_thread_loop_unlock(client.loop);
    return joined;
}

}  // namespace

PipeWireServer::PipeWireServer(const std::string& busAddress) {
    ::chmod(folder_.path().c_str(), 0700);
    const std::string folder = folder_.path().string();
    try {
        pipewire_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{"bash", RUVEL_TEST_SERVICES, "--pipewire-daemon", folder, busAddress},
            folder_ / "pipewire.log");
        // WirePlumber is a client of this socket, so it is started only once the socket is there.
        if (!waitFor([&] { return std::filesystem::exists(socket().path); }, serviceStartLimit)) {
            failure_ = "pipewire made no socket " + withinStartLimit();
            return;
        }
        wireplumber_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{"bash", RUVEL_TEST_SERVICES, "--wireplumber-daemon", folder, busAddress},
            folder_ / "wireplumber.log");
    } catch (const std::runtime_error& error) {
        failure_ = error.what();
        return;
    }
    // Each try opens a new connection and watches it for up to a second.
    if (!waitFor([&] { return wirePlumberJoined(socket().connect()); }, serviceStartLimit)) {
        failure_ = "WirePlumber did not join " + withinStartLimit();
    }
}

// The caller gets the open descriptor, or -1 when there is no server to reach.
int PipeWireSocket::connect() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and its last byte is left alone, so the path always ends in a null.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<PipeWireSocket> sharedPipeWire() {
    const char* folder = std::getenv("PIPEWIRE_RUNTIME_DIR");
    // An empty variable counts as unset. Whether a server answers at the path is not checked here.
    if (!folder || !*folder) return std::nullopt;
    return PipeWireSocket{std::filesystem::path(folder) / "pipewire-0"};
}

// What the stream's callbacks work on, passed to them as `data`. The size and colour are const, so
// the loop's thread reads them without a lock.
struct VideoNode::State {
    State(int fd, int pictureWidth, int pictureHeight, std::uint32_t colour)
        : client(fd), width(pictureWidth), height(pictureHeight), rgb(colour) {}

    Client client;
    const int width;
    const int height;
    const std::uint32_t rgb;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    spa_source* timer = nullptr;
    std::atomic<std::uint32_t> node{SPA_ID_INVALID};
    std::atomic<std::uint64_t> sent{0};

    void fill(pw_buffer* buffer) const {
        spa_data& data = buffer->buffer->datas[0];
        if (!data.data) return;
        const std::uint32_t stride = std::uint32_t(width) * 4;
        auto* bytes = static_cast<std::uint8_t*>(data.data);
        // BGRx puts blue first: the colour 0x112233 becomes the bytes 33 22 11 00. The loop ends
        // at the picture's or the buffer's end, whichever comes first.
        for (std::uint32_t i = 0; i + 4 <= stride * std::uint32_t(height) && i + 4 <= data.maxsize; i += 4) {
            bytes[i] = std::uint8_t(rgb & 0xFF);
            bytes[i + 1] = std::uint8_t((rgb >> 8) & 0xFF);
            bytes[i + 2] = std::uint8_t((rgb >> 16) & 0xFF);
            bytes[i + 3] = 0;
        }
        data.chunk->offset = 0;
        data.chunk->stride = std::int32_t(stride);
        data.chunk->size = stride * std::uint32_t(height);
    }

    static void onProcess(void* data) {
        auto* self = static_cast<State*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream);
        // With no free buffer the picture is skipped and not counted. A buffer that was taken must
        // be queued again, or the stream would run out of them.
        if (!buffer) return;
        self->fill(buffer);
        pw_stream_queue_buffer(self->stream, buffer);
        ++self->sent;
    }

    static void onState(void* data, pw_stream_state, pw_stream_state state, const char*) {
        auto* self = static_cast<State*>(data);
        // The server has given the stream its node id by the time it is paused, so id() waits for
        // this.
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) {
            self->node = pw_stream_get_node_id(self->stream);
        }
    }

    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<State*>(data);
        // A null param means the format was cleared. Once one is set, the stream answers with the
        // buffers it wants: a picture 640 by 480 has a stride of 2,560 bytes and a size of
        // 1,228,800.
        if (id != SPA_PARAM_Format || !param) return;
        const int stride = self->width * 4;
        std::uint8_t bytes[256];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
        const spa_pod* params[1];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(stride * self->height), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
        pw_stream_update_params(self->stream, params, 1);
    }

    // 15 pictures a second, as a screen's stream at most gives.
    static void onTick(void* data, std::uint64_t) {
        auto* self = static_cast<State*>(data);
        if (self->stream) pw_stream_trigger_process(self->stream);
    }
};

VideoNode::VideoNode(const PipeWireSocket& server, int width, int height, std::uint32_t rgb)
    : state_(std::make_unique<State>(server.connect(), width, height, rgb)) {
    State& state = *state_;
    // Without a connection no stream is made; id() then gives 0 after its wait, and destroy() does
    // nothing.
    if (!state.client.core) return;
    // Static because the listener keeps a pointer to the table and does not copy it.
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = State::onState;
        e.param_changed = State::onParamChanged;
        e.process = State::onProcess;
        return e;
    }();
    // Held until the timer is set, so no callback meets a half-built stream.
    pw_thread_loop_lock(state.client.loop);
    state.stream =
        pw_stream_new(state.client.core, "Test screen",
                      pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                        PW_KEY_MEDIA_CATEGORY, "Source", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    pw_stream_add_listener(state.stream, &state.listener, &events, &state);
    std::uint8_t bytes[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
    spa_video_info_raw info{};
    info.format = SPA_VIDEO_FORMAT_BGRx;
    info.size = SPA_RECTANGLE(std::uint32_t(width), std::uint32_t(height));
    info.framerate = SPA_FRACTION(15, 1);
    const spa_pod* params[1] = {spa_format_video_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    // As a driver the stream starts its own cycles, which onTick triggers; mapped buffers give
    // fill() memory to write to.
    pw_stream_connect(state.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                      static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_loop* loop = pw_thread_loop_get_loop(state.client.loop);
    state.timer = pw_loop_add_timer(loop, State::onTick, &state);
    // 66,666,666 ns, used both for the first tick and for the interval after it.
    timespec period{0, 1'000'000'000 / 15};
    pw_loop_update_timer(loop, state.timer, &period, &period, false);
    pw_thread_loop_unlock(state.client.loop);
}

VideoNode::~VideoNode() { destroy(); }

std::uint32_t VideoNode::id() {
    if (!waitFor([&] { return state_->node != SPA_ID_INVALID; }, std::chrono::seconds(10))) return 0;
    return state_->node;
}

std::uint64_t VideoNode::sent() const { return state_->sent; }

// May be called before the destructor calls it again, since the pointers are nulled. The lock
// keeps onTick and onProcess out while the timer and the stream go; the client stays connected
// until the state is destroyed.
void VideoNode::destroy() {
    State& state = *state_;
    if (!state.client.core) return;
    pw_thread_loop_lock(state.client.loop);
    if (state.timer) pw_loop_destroy_source(pw_thread_loop_get_loop(state.client.loop), state.timer);
    state.timer = nullptr;
    if (state.stream) pw_stream_destroy(state.stream);
    state.stream = nullptr;
    pw_thread_loop_unlock(state.client.loop);
}

}  // namespace ruvel::test
