/*
 * Lets a user pick a window or a display and films it into frames of a fixed size. A pick lists
 * the content over a short-lived connection and passes it on inside the ContentFilter; the stream
 * made from that filter opens its own connection in start() and then leaves it to one frame
 * thread. That thread repeats a wait, the server's events and a shot: the server writes into
 * shared memory, the scaler fills a pooled frame from it, and the output receives the frame. A
 * stop reaches the thread through stopping_ and an eventfd, while mutex_ guards the hand-over of
 * the stop callback.
 */
#include "capture/X11ScreenCapture.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "Base/FileSystemError.h"
#include "Files/FileDescriptor.h"
#include "Record/HostTime.h"
#include "Record/ScreenCaptureError.h"
#include "capture/FrameScaler.h"
#include "capture/X11Listing.h"
#include "capture/XcbConnection.h"

namespace ruvel {

namespace {

// What a pick gave: a window, or a display's rectangle (a RandR monitor, or
// the whole root without one).
struct X11Content final : ContentFilter::Handle {
    // `window` alone tells the two kinds apart: with XCB_WINDOW_NONE the stream reads `display`,
    // otherwise it ignores it and pick() leaves it empty.
    X11Content(xcb_window_t id, X11Display area) : window(id), display(std::move(area)) {}
    xcb_window_t window;  // none for a display
    X11Display display;
};

// Every failure of a stream carries a stream error code: -3821 unless it has its own.
std::exception_ptr asCaptureError(const std::exception& error) {
    // A ScreenCaptureError keeps its own code, such as sourceGone; any other exception keeps only
    // its what() text.
    if (const auto* captureError = dynamic_cast<const ScreenCaptureError*>(&error)) {
        return std::make_exception_ptr(*captureError);
    }
    return std::make_exception_ptr(ScreenCaptureError::failure(error.what()));
}

// An MIT-SHM segment that the server writes pictures into.
class SharedImage {
public:
    SharedImage(const XcbConnection& connection, std::size_t bytes) : connection_(connection), bytes_(bytes) {
        const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) throw FileSystemError("shmget", errno);
        void* address = ::shmat(id, nullptr, SHM_RDONLY);
        // Saved at once, because the shmctl below may overwrite errno.
        const int attachError = errno;
        if (address == reinterpret_cast<void*>(-1)) {
            ::shmctl(id, IPC_RMID, nullptr);
            throw FileSystemError("shmat", attachError);
        }
        data_ = static_cast<const std::uint8_t*>(address);
        segment_ = xcb_generate_id(connection.get());
        // Waits for the server's answer, so the segment is marked for removal only after the
        // server has attached it or refused.
        XcbReply<xcb_generic_error_t> error(
            xcb_request_check(connection.get(), xcb_shm_attach_checked(connection.get(), segment_, id, 0)));
        // Marked for removal now: it goes once both sides let go, even after a crash.
        ::shmctl(id, IPC_RMID, nullptr);
        // The destructor does not run when the constructor throws, so this side's mapping is
        // undone by hand.
        if (error) {
            ::shmdt(data_);
            throw ScreenCaptureError::failure("the X server cannot share memory");
        }
    }
    ~SharedImage() {
        // The detach request only sits in xcb's buffer until the flush sends it. It needs a live
        // connection, so an image must go before the connection it refers to.
        xcb_shm_detach(connection_.get(), segment_);
        xcb_flush(connection_.get());
        ::shmdt(data_);
    }
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;

    xcb_shm_seg_t segment() const { return segment_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t bytes() const { return bytes_; }

private:
    const XcbConnection& connection_;
    std::size_t bytes_;
    const std::uint8_t* data_ = nullptr;
    xcb_shm_seg_t segment_ = 0;
};

// 32-bit true-colour pixels with 8 bits per channel, in the server's byte order.
PixelLayout pixelLayoutOf(const XcbConnection& connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    bool thirtyTwoBits = false;
    // The depth of a pixel and its size in memory differ: a root of depth 24 passes when its
    // pixels are stored in 32 bits and fails when they are packed in 24. A depth without a listed
    // format fails too.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == connection.screen().root_depth) thirtyTwoBits = it.data->bits_per_pixel == 32;
    }
    if (!thirtyTwoBits || connection.screen().root_depth < 24) {
        throw ScreenCaptureError::failure("the X server's pixels are not 32-bit true colour");
    }
    return setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST ? PixelLayout::bgrx : PixelLayout::xrgb;
}

class X11Stream final : public ScreenStream {
public:
    X11Stream(std::string display, std::shared_ptr<const X11Content> content, VideoFrameSize size,
              std::shared_ptr<ScreenOutput> output)
        : display_(std::move(display)),
          content_(std::move(content)),
          pool_(size, FramePool::screenPictures),
          output_(std::move(output)) {}

    // The thread works on this object's members, so it must have ended before they are destroyed.
    ~X11Stream() override {
        requestStop();
        if (thread_.joinable()) thread_.join();
    }

    void start(std::function<void(std::exception_ptr)> done) override {
        try {
            setUp();
            // Set before the thread exists: a run that ended at once would otherwise have its
            // `false` from finishRun() overwritten, and a later stop() would wait for a callback
            // that nobody calls. If the thread cannot be created, the handler takes it back.
            setRunning(true);
            thread_ = std::thread([this] { run(); });
        } catch (const std::exception& error) {
            setRunning(false);
            done(asCaptureError(error));
            return;
        }
        done(nullptr);
    }

    // While the thread runs, `done` is kept and called by finishRun() on the frame thread;
    // otherwise it is called here, on the caller's. Checking running_ and storing `done` under one
    // lock keeps the run from ending between the two.
    void stop(std::function<void()> done) override {
        {
            std::lock_guard lock(mutex_);
            if (running_) {
                stopDone_ = std::move(done);
                requestStop();
                return;
            }
        }
        done();
    }

private:
    void setRunning(bool running) {
        std::lock_guard lock(mutex_);
        running_ = running;
    }

    void requestStop() {
        // Set before the write, so that a thread woken by the eventfd finds the flag already true.
        stopping_ = true;
        if (wake_) {
            const std::uint64_t one = 1;
            [[maybe_unused]] ssize_t written = ::write(wake_.get(), &one, sizeof one);
        }
    }

    void setUp() {
        connection_.emplace(display_);
        XcbConnection& connection = *connection_;
        if (!connection.hasExtension(&xcb_shm_id)) throw ScreenCaptureError::failure("the X server offers no MIT-SHM");
        layout_ = pixelLayoutOf(connection);
        if (content_->window != XCB_WINDOW_NONE) {
            if (!connection.hasExtension(&xcb_composite_id))
                throw ScreenCaptureError::failure("the X server offers no Composite");
            // Composite expects a client to announce its version before other requests, and naming
            // a window's pixmap needs 0.2.
            XcbReply<xcb_composite_query_version_reply_t> version(xcb_composite_query_version_reply(
                connection.get(), xcb_composite_query_version(connection.get(), 0, 2), nullptr));
            // Events are asked for before the pixmap is first named, so a resize in between is
            // still reported. The request is checked because this is where a window closed since
            // the pick shows up.
            const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            XcbReply<xcb_generic_error_t> watched(xcb_request_check(
                connection.get(),
                xcb_change_window_attributes_checked(connection.get(), content_->window, XCB_CW_EVENT_MASK, &events)));
            if (watched) throw ScreenCaptureError(ScreenCaptureError::sourceGone, "the window is gone");
            // Automatic redirection leaves the server drawing the window on the screen as before,
            // while its content also exists as a pixmap of its own.
            xcb_composite_redirect_window(connection.get(), content_->window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            nameWindowPixmap();
        } else {
            area_ = content_->display;
            if (connection.hasExtension(&xcb_randr_id)) {
                xcb_randr_select_input(connection.get(), connection.root(),
                                       XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                           XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
                // The server assigns extension event numbers at run time, so RandR's are
                // recognised by their offset from this first one.
                randrEvents_ = xcb_get_extension_data(connection.get(), &xcb_randr_id)->first_event;
            }
        }
        // Unchecked requests may still be in the buffer, and the frame thread's poll does not send
        // them.
        xcb_flush(connection.get());
        wake_ = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake_) throw FileSystemError("eventfd", errno);
    }

    // A redirected window keeps its picture in a pixmap, replaced whenever
    // the window is resized or mapped: named again then.
    void nameWindowPixmap() {
        XcbConnection& connection = *connection_;
        // Frees only this client's name for the old pixmap; without it each resize would leave one
        // more pixmap held on the server.
        if (pixmap_ != XCB_PIXMAP_NONE) xcb_free_pixmap(connection.get(), pixmap_);
        pixmap_ = xcb_generate_id(connection.get());
        XcbReply<xcb_generic_error_t> error(xcb_request_check(
            connection.get(), xcb_composite_name_window_pixmap_checked(connection.get(), content_->window, pixmap_)));
        if (error) {
            pixmap_ = XCB_PIXMAP_NONE;  // not shown: no picture until it is mapped
            return;
        }
        XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection.get(), xcb_get_geometry(connection.get(), pixmap_), nullptr));
        // Emptied first: without a geometry the area stays 0 by 0 and capture() skips, rather than
        // reading with the old size.
        area_ = {};
        if (geometry) area_ = X11Display{{}, XCB_ATOM_NONE, 0, 0, geometry->width, geometry->height};
    }

    // The monitor again after the screen changed; gone when it is no more.
    bool findMonitor() {
        // The whole root cannot vanish while the server lives, so a failed query just keeps the
        // previous rectangle.
        if (content_->display.monitor == XCB_ATOM_NONE) {
            XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(
                connection_->get(), xcb_get_geometry(connection_->get(), connection_->root()), nullptr));
            if (geometry) area_ = X11Display{{}, XCB_ATOM_NONE, 0, 0, geometry->width, geometry->height};
            return true;
        }
        for (const X11Display& display : listDisplays(*connection_)) {
            // Matched by atom rather than by position, so a monitor moved from x = 0 to x = 1920
            // is followed to its new place.
            if (display.monitor == content_->display.monitor) {
                area_ = display;
                return true;
            }
        }
        return false;
    }

    // Handles what the server reported; false once the content is gone.
    bool handleEvents() {
        bool rename = false;
        bool rescan = false;
        // Empties the queue before acting: a drag that sends twenty configure events leads to one
        // new pixmap, named after the last of them.
        while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection_->get())}) {
            // The top bit only marks events sent by another client. Errors of unchecked requests
            // also arrive here, with type 0, and match none of the cases.
            const std::uint8_t type = event->response_type & 0x7F;
            if (type == XCB_DESTROY_NOTIFY) return false;
            if (type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY) rename = true;
            if (type == XCB_UNMAP_NOTIFY) pixmapShown_ = false;
            if (randrEvents_ &&
                (type == randrEvents_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randrEvents_ + XCB_RANDR_NOTIFY)) {
                rescan = true;
            }
        }
        if (rename) {
            nameWindowPixmap();
            // Naming fails for a window that is not shown, so an unmap followed by a configure in
            // one batch still ends as not shown.
            pixmapShown_ = pixmap_ != XCB_PIXMAP_NONE;
        }
        return !rescan || findMonitor();
    }

    enum class Shot { frame, skipped, gone };

    Shot capture() {
        XcbConnection& connection = *connection_;
        const bool window = content_->window != XCB_WINDOW_NONE;
        // An unmapped or minimised window is skipped, not gone: the stream stays alive and resumes
        // with the next map event.
        if (window && (!pixmapShown_ || pixmap_ == XCB_PIXMAP_NONE)) return Shot::skipped;
        if (area_.width <= 0 || area_.height <= 0) return Shot::skipped;
        // Asked before the shot: a picture the consumer skips costs nothing.
        if (!output_->wantsPicture()) return Shot::skipped;
        const std::size_t bytes = std::size_t(area_.width) * std::size_t(area_.height) * 4;
        // The segment is kept between shots and replaced only when it is too small. 1920 by 1080
        // needs 8,294,400 bytes; after a shrink to 1280 by 720 it is reused, as rows are packed by
        // the current width.
        if (!image_ || image_->bytes() < bytes) {
            image_.reset();
            image_.emplace(connection, bytes);
        }
        const xcb_drawable_t drawable = window ? pixmap_ : connection.root();
        xcb_generic_error_t* rawError = nullptr;
        // The server reads the window somewhere between the request and its
        // reply, and on a busy machine either side can wait tens of
        // milliseconds for a CPU: the picture is stamped halfway, off by half
        // the round trip at most, where the reply's time put a picture taken
        // before a change after it.
        const std::int64_t asked = hostNanos();
        // The server fills the segment before it replies, so the pixels may be read only after
        // this returns. The root is read at the monitor's offset, a pixmap at 0, 0.
        XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            connection.get(),
            xcb_shm_get_image(connection.get(), drawable, static_cast<std::int16_t>(area_.x),
                              static_cast<std::int16_t>(area_.y), static_cast<std::uint16_t>(area_.width),
                              static_cast<std::uint16_t>(area_.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                              image_->segment(), 0),
            &rawError));
        XcbReply<xcb_generic_error_t> error(rawError);
        // Asked at 100 ms and answered at 110 ms, the picture is stamped 105 ms.
        const std::int64_t taken = asked + (hostNanos() - asked) / 2;
        if (error) {
            // Only a missing window or drawable ends the stream. Other errors, such as a rectangle
            // that reaches outside the drawable during a change, cost one picture.
            const bool gone = error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE;
            return gone ? Shot::gone : Shot::skipped;
        }
        // Neither a reply nor an error means that the connection broke; the loop finds that
        // through hasError().
        if (!reply) return Shot::skipped;
        std::optional<Frame> frame = pool_.take(static_cast<std::uint64_t>(taken));
        if (!frame) return Shot::skipped;  // the consumer is behind: this picture is skipped
        if (!scaler_.scale(image_->data(), area_.width * 4, area_.width, area_.height, layout_, *frame)) {
            return Shot::skipped;
        }
        output_->sample(FrameStatus::complete, std::move(frame));
        return Shot::frame;
    }

    enum class Wake { tick, server, stop };

    // Sleeps until `deadline` on CLOCK_MONOTONIC, a stop, or word from the server.
    Wake waitUntil(std::int64_t deadline) {
        pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {xcb_get_file_descriptor(connection_->get()), POLLIN, 0}};
        for (;;) {
            // The stop is checked first and the deadline before the poll, so a steady flow of
            // server events cannot hold back a tick. A wake by the eventfd or a signal just goes
            // round again.
            if (stopping_) return Wake::stop;
            const std::int64_t left = deadline - hostNanos();
            if (left <= 0) return Wake::tick;
            const timespec timeout{left / hostNanosPerSecond, left % hostNanosPerSecond};
            if (::ppoll(fds, 2, &timeout, nullptr) > 0 && fds[1].revents) return Wake::server;
        }
    }

    // Captures at a steady 15 frames a second until a stop, the content's
    // end or the connection's.
    void capture15() {
        const std::int64_t start = hostNanos();
        std::int64_t tick = 0;
        for (;;) {
            // Each deadline is computed from the start, so rounding does not add up: at 15 a
            // second tick 1 is due at 66,666,666 ns and tick 3 at exactly 200,000,000. A wake by
            // the server leaves `tick` alone, and the same deadline is waited for again.
            const Wake wake = waitUntil(start + tick * hostNanosPerSecond / VideoFormat::framesPerSecond);
            if (wake == Wake::stop) return;
            // A broken connection makes its descriptor readable, so the wait returns early and the
            // loss is found here before events are read.
            if (connection_->hasError()) {
                if (!stopping_)
                    output_->stopped(std::make_exception_ptr(ScreenCaptureError::failure("the X server went away")));
                return;
            }
            // Events come before the shot, so that it uses the current pixmap and rectangle.
            bool present = handleEvents();
            if (present && wake == Wake::tick) {
                present = capture() != Shot::gone;
                // A tick missed (the thread was held up) is not made up for.
                tick = std::max(tick + 1, (hostNanos() - start) * VideoFormat::framesPerSecond / hostNanosPerSecond);
            }
            if (!present) {
                // Content that ended is reported as a status, not as an error through stopped().
                output_->sample(FrameStatus::stopped, std::nullopt);
                return;
            }
        }
    }

    void run() {
        ::pthread_setname_np(::pthread_self(), "Ruvel.frames");
        // An exception leaving the thread would end the process. One that comes after a stop was
        // asked for is not reported.
        try {
            capture15();
        } catch (const std::exception& error) {
            if (!stopping_) output_->stopped(asCaptureError(error));
        }
        finishRun();
    }

    void finishRun() {
        // Lets go of the shared memory before the stop callback runs, while the connection is
        // still there for the detach.
        image_.reset();
        std::function<void()> done;
        {
            std::lock_guard lock(mutex_);
            running_ = false;
            done = std::move(stopDone_);
        }
        // Called outside the lock, so the callback may call stop() again without blocking on
        // mutex_.
        if (done) done();
    }

    const std::string display_;
    const std::shared_ptr<const X11Content> content_;
    FramePool pool_;
    const std::shared_ptr<ScreenOutput> output_;

    // The frame thread's own, once it runs.
    std::optional<XcbConnection> connection_;
    // Refers to connection_, so it is declared after it and destroyed before it.
    std::optional<SharedImage> image_;
    FrameScaler scaler_;
    PixelLayout layout_ = PixelLayout::bgrx;
    xcb_pixmap_t pixmap_ = XCB_PIXMAP_NONE;
    bool pixmapShown_ = true;
    X11Display area_;  // what is captured: the pixmap's size, or the display's rectangle
    // 0 when RandR events are not watched: for a window, or without the extension.
    std::uint8_t randrEvents_ = 0;

    FileDescriptor wake_;
    std::atomic<bool> stopping_{false};
    // Guards running_ and stopDone_, which the caller's threads and the frame thread share.
    std::mutex mutex_;
    bool running_ = false;
    std::function<void()> stopDone_;
    std::thread thread_;
};

}  // namespace

X11ScreenCapture::X11ScreenCapture(std::string display, std::shared_ptr<ScreenChooser> chooser)
    : display_(std::move(display)), chooser_(std::move(chooser)) {}

void X11ScreenCapture::pick(RecordingMode mode, std::stop_token stop, std::function<void(PickAnswer)> done) {
    std::vector<ScreenChoice> choices;
    // Runs parallel to `choices`: the index that the chooser returns selects from both.
    std::vector<std::shared_ptr<const X11Content>> contents;
    const auto kind = mode == RecordingMode::window ? ContentFilter::Kind::window : ContentFilter::Kind::display;
    try {
        XcbConnection connection(display_);
        if (kind == ContentFilter::Kind::window) {
            for (X11Window& window : listWindows(connection, ::getpid())) {
                choices.push_back({window.title, window.width, window.height});
                contents.push_back(std::make_shared<X11Content>(window.id, X11Display{}));
            }
        } else {
            for (X11Display& display : listDisplays(connection)) {
                choices.push_back({display.name, display.width, display.height});
                contents.push_back(std::make_shared<X11Content>(XCB_WINDOW_NONE, std::move(display)));
            }
        }
    } catch (const ScreenCaptureError& error) {
        done(PickFailed{error.code()});
        return;
    }
    // Holds its own copies, since the chooser may answer after pick() has returned. An index past
    // the end counts as a cancelled pick.
    auto answer = [kind, choices, contents, done = std::move(done)](std::optional<std::size_t> chosen) {
        if (!chosen || *chosen >= choices.size()) {
            done(PickCancelled{});
            return;
        }
        done(ContentFilter{kind, choices[*chosen].width, choices[*chosen].height, contents[*chosen]});
    };
    chooser_->choose(kind, choices, std::move(stop), std::move(answer));
}

std::unique_ptr<ScreenStream> X11ScreenCapture::stream(const ContentFilter& filter, VideoFrameSize size,
                                                       std::shared_ptr<ScreenOutput> output) {
    // A missing handle, or one of another type, gives null here and is refused. No connection is
    // opened before start().
    auto content = std::dynamic_pointer_cast<const X11Content>(filter.handle);
    if (!content) throw ScreenCaptureError::failure("the picked content is not on the X server");
    return std::make_unique<X11Stream>(display_, std::move(content), size, std::move(output));
}

bool X11ScreenCapture::preflight() {
    try {
        // The connection is a temporary, closed again before the result is returned.
        return XcbConnection(display_).hasExtension(&xcb_shm_id);
    } catch (const ScreenCaptureError&) {
        return false;
    }
}

}  // namespace ruvel
