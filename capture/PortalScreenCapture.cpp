#include "capture/PortalScreenCapture.h"

#include <fcntl.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "Record/ScreenCaptureError.h"
#include "capture/PipeWireVideo.h"
#include "capture/PortalBus.h"

namespace ruvel {

namespace {

constexpr const char* screenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* requestInterface = "org.freedesktop.portal.Request";
constexpr const char* sessionInterface = "org.freedesktop.portal.Session";
constexpr std::uint32_t monitorSource = 1;
constexpr std::uint32_t windowSource = 2;
constexpr std::uint32_t embeddedCursor = 2;
constexpr std::uint32_t userCancelled = 1;
constexpr auto sizeWait = std::chrono::seconds(2);

// A portal session, touched on the bus thread only. It closes when the
// portal says so, when its pick is deactivated, or when the last content
// that refers to it goes.
class PortalSession : public std::enable_shared_from_this<PortalSession> {
public:
    PortalSession(std::shared_ptr<PortalBus> bus, std::string path) : bus_(std::move(bus)), path_(std::move(path)) {}
    ~PortalSession() {
        // The subscription belongs to the bus thread; so does the call.
        auto closedMatch = std::make_shared<BusSlot>(std::move(closedMatch_));
        bus_->post([closedMatch, path = path_, closed = closed_](sd_bus* bus) {
            closedMatch->reset();
            if (!closed) close(bus, path);
        });
    }
    PortalSession(const PortalSession&) = delete;
    PortalSession& operator=(const PortalSession&) = delete;

    const std::string& path() const { return path_; }
    bool closed() const { return closed_; }

    void watchClosed(sd_bus* bus) {
        std::weak_ptr<PortalSession> weak = weak_from_this();
        closedMatch_ = matchSignal(bus, path_, sessionInterface, "Closed", [weak](sd_bus_message*) {
            if (auto session = weak.lock()) session->closedByPortal();
        });
    }

    void close(sd_bus* bus) {
        if (closed_) return;
        closed_ = true;
        close(bus, path_);
    }

    // `gone` runs on the bus thread when the session closes; the number
    // given back cancels it.
    int onClosed(std::function<void()> gone) {
        watchers_.emplace(++lastWatcher_, std::move(gone));
        return lastWatcher_;
    }
    void forget(int watcher) { watchers_.erase(watcher); }

private:
    static void close(sd_bus* bus, const std::string& path) {
        sd_bus_message* call = nullptr;
        if (sd_bus_message_new_method_call(bus, &call, "org.freedesktop.portal.Desktop", path.c_str(), sessionInterface,
                                           "Close") < 0) {
            return;
        }
        callAsync(bus, BusMessage(call), [](sd_bus_message*) {});
    }

    void closedByPortal() {
        closed_ = true;
        auto watchers = std::move(watchers_);
        for (auto& [id, gone] : watchers) gone();
    }

    std::shared_ptr<PortalBus> bus_;
    std::string path_;
    bool closed_ = false;
    BusSlot closedMatch_;
    std::map<int, std::function<void()>> watchers_;
    int lastWatcher_ = 0;
};

// What a pick gave: its session and the PipeWire node of the picked content.
struct PortalContent final : ContentFilter::Handle {
    PortalContent(std::shared_ptr<PortalSession> castSession, std::uint32_t nodeId)
        : session(std::move(castSession)), node(nodeId) {}
    std::shared_ptr<PortalSession> session;
    std::uint32_t node;
};

std::string requestPath(sd_bus* bus, const std::string& token) {
    const char* unique = nullptr;
    sd_bus_get_unique_name(bus, &unique);
    std::string sender = unique ? unique + 1 : "";  // without the leading ':'
    for (char& c : sender) {
        if (c == '.') c = '_';
    }
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

// Calls `read` for each entry of the a{sv} the message stands at, with the
// key; `read` reads the variant's value or returns false to have it skipped.
template <class Read>
void readOptions(sd_bus_message* message, Read read) {
    if (sd_bus_message_enter_container(message, 'a', "{sv}") <= 0) return;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(message, "s", &key) < 0) return;
        if (!read(std::string_view(key ? key : ""), message)) sd_bus_message_skip(message, "v");
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
}

std::optional<std::string> sessionHandle(sd_bus_message* results) {
    std::optional<std::string> handle;
    readOptions(results, [&](std::string_view key, sd_bus_message* message) {
        if (key != "session_handle") return false;
        const char* contents = nullptr;
        char type = 0;
        if (sd_bus_message_peek_type(message, &type, &contents) < 0 || !contents) return false;
        const char* path = nullptr;
        if ((contents == std::string_view("s") || contents == std::string_view("o")) &&
            sd_bus_message_read(message, "v", contents, &path) >= 0 && path) {
            handle = path;
            return true;
        }
        return false;
    });
    return handle;
}

struct PickedStream {
    std::uint32_t node = 0;
    std::optional<std::pair<int, int>> size;
};

// The first stream of Start's results.
std::optional<PickedStream> firstStream(sd_bus_message* results) {
    std::optional<PickedStream> first;
    readOptions(results, [&](std::string_view key, sd_bus_message* message) {
        if (key != "streams" || sd_bus_message_enter_container(message, 'v', "a(ua{sv})") <= 0) return false;
        if (sd_bus_message_enter_container(message, 'a', "(ua{sv})") > 0) {
            if (sd_bus_message_enter_container(message, 'r', "ua{sv}") > 0) {
                PickedStream stream;
                if (sd_bus_message_read(message, "u", &stream.node) >= 0) {
                    readOptions(message, [&](std::string_view property, sd_bus_message* value) {
                        std::int32_t width = 0;
                        std::int32_t height = 0;
                        if (property != "size" || sd_bus_message_read(value, "v", "(ii)", &width, &height) < 0) {
                            return false;
                        }
                        if (width > 0 && height > 0) stream.size = std::pair{width, height};
                        return true;
                    });
                    first = stream;
                }
                sd_bus_message_exit_container(message);
            }
            // The rest of the streams stays unread: one source was asked for.
            sd_bus_message_exit_container(message);
        }
        sd_bus_message_exit_container(message);
        return true;
    });
    return first;
}

// One pick, from CreateSession to the answer; lives on the bus thread.
class PortalPick : public std::enable_shared_from_this<PortalPick> {
public:
    PortalPick(std::shared_ptr<PortalBus> bus, RecordingMode mode, std::function<void(PickAnswer)> done)
        : bus_(std::move(bus)),
          kind_(mode == RecordingMode::window ? ContentFilter::Kind::window : ContentFilter::Kind::display),
          done_(std::move(done)) {}
    // Let go unanswered only when the bus closes: the pick fails then.
    ~PortalPick() {
        if (!answered_) done_(PickFailed{ScreenCaptureError::failed});
    }
    PortalPick(const PortalPick&) = delete;
    PortalPick& operator=(const PortalPick&) = delete;

    void begin(sd_bus* bus, std::stop_token stop) {
        std::weak_ptr<PortalPick> weak = weak_from_this();
        stopWatch_.emplace(std::move(stop), [weak, bus = bus_] {
            bus->post([weak](sd_bus* onBus) {
                if (auto pick = weak.lock()) pick->cancel(onBus);
            });
        });
        auto call = propertyCall(bus);
        auto self = shared_from_this();
        callAsync(bus, std::move(call), [self](sd_bus_message* reply) {
            std::uint32_t modes = 0;
            if (!sd_bus_message_is_method_error(reply, nullptr)) sd_bus_message_read(reply, "v", "u", &modes);
            self->cursorOffered_ = (modes & embeddedCursor) != 0;
            self->createSession(sd_bus_message_get_bus(reply));
        });
    }

private:
    BusMessage propertyCall(sd_bus* bus) {
        sd_bus_message* call = nullptr;
        sd_bus_message_new_method_call(bus, &call, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                       "org.freedesktop.DBus.Properties", "Get");
        sd_bus_message_append(call, "ss", screenCast, "AvailableCursorModes");
        return BusMessage(call);
    }

    // Calls a portal method that answers through a request object's
    // Response signal; `next` gets the response code and its results.
    void request(sd_bus* bus, const char* member, const std::function<void(sd_bus_message*, std::string)>& fill,
                 std::function<void(sd_bus*, std::uint32_t, sd_bus_message*)> next) {
        const std::string token = "ruvel" + std::to_string(++tokens_);
        requestPath_ = requestPath(bus, token);
        auto self = shared_from_this();
        auto onResponse = [self, next](sd_bus_message* message) {
            std::uint32_t response = 2;
            sd_bus_message_read(message, "u", &response);
            self->retireResponse();
            if (!self->answered_) next(sd_bus_message_get_bus(message), response, message);
        };
        retireResponse();
        response_ = matchSignal(bus, requestPath_, requestInterface, "Response", onResponse);
        BusMessage call = portalCall(bus, screenCast, member);
        fill(call.get(), token);
        callAsync(bus, std::move(call), [self](sd_bus_message* reply) {
            if (sd_bus_message_is_method_error(reply, nullptr))
                self->finish(sd_bus_message_get_bus(reply), PickFailed{ScreenCaptureError::failed});
        });
    }

    void createSession(sd_bus* bus) {
        request(
            bus, "CreateSession",
            [](sd_bus_message* call, const std::string& token) {
                appendOptions(call, {{"handle_token", token}, {"session_handle_token", token}});
            },
            [self = shared_from_this()](sd_bus* onBus, std::uint32_t response, sd_bus_message* results) {
                std::optional<std::string> handle = response == 0 ? sessionHandle(results) : std::nullopt;
                if (!handle) {
                    self->refused(onBus, response);
                    return;
                }
                self->session_ = std::make_shared<PortalSession>(self->bus_, *handle);
                self->session_->watchClosed(onBus);
                self->selectSources(onBus);
            });
    }

    void selectSources(sd_bus* bus) {
        request(
            bus, "SelectSources",
            [this](sd_bus_message* call, const std::string& token) {
                sd_bus_message_append(call, "o", session_->path().c_str());
                std::vector<BusOption> options{
                    {"handle_token", token},
                    {"types", kind_ == ContentFilter::Kind::window ? windowSource : monitorSource},
                    {"multiple", false}};
                if (cursorOffered_) options.push_back({"cursor_mode", embeddedCursor});
                appendOptions(call, options);
            },
            [self = shared_from_this()](sd_bus* onBus, std::uint32_t response, sd_bus_message*) {
                if (response != 0) {
                    self->refused(onBus, response);
                    return;
                }
                self->start(onBus);
            });
    }

    void start(sd_bus* bus) {
        request(
            bus, "Start",
            [this](sd_bus_message* call, const std::string& token) {
                sd_bus_message_append(call, "os", session_->path().c_str(), "");
                appendOptions(call, {{"handle_token", token}});
            },
            [self = shared_from_this()](sd_bus* onBus, std::uint32_t response, sd_bus_message* results) {
                if (response != 0) {
                    self->refused(onBus, response);
                    return;
                }
                std::optional<PickedStream> stream = firstStream(results);
                if (!stream) {
                    self->finish(onBus, PickFailed{ScreenCaptureError::failed});
                } else if (stream->size) {
                    self->picked(onBus, stream->node, stream->size->first, stream->size->second);
                } else {
                    self->measure(onBus, stream->node);
                }
            });
    }

    // Without a size, the stream's own format tells it.
    void measure(sd_bus* bus, std::uint32_t node) {
        auto self = shared_from_this();
        BusMessage call = portalCall(bus, screenCast, "OpenPipeWireRemote");
        sd_bus_message_append(call.get(), "o", session_->path().c_str());
        appendOptions(call.get(), {});
        callAsync(bus, std::move(call), [self, node](sd_bus_message* reply) {
            sd_bus* onBus = sd_bus_message_get_bus(reply);
            int fd = -1;
            if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "h", &fd) < 0 ||
                (fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) {
                self->finish(onBus, PickFailed{ScreenCaptureError::failed});
                return;
            }
            std::weak_ptr<PortalPick> weak = self;
            auto portal = self->bus_;
            self->probe_ = std::make_unique<PipeWireVideo>(fd, node, VideoFrameSize{2, 2}, nullptr,
                                                           [weak, portal, node](int width, int height) {
                                                               portal->post([weak, node, width, height](sd_bus* b) {
                                                                   if (auto pick = weak.lock())
                                                                       pick->picked(b, node, width, height);
                                                               });
                                                           });
            self->probe_->start([](std::exception_ptr) {});
            // Holds the pick until the size came or the wait is over.
            self->bus_->postAfter(std::chrono::duration_cast<std::chrono::milliseconds>(sizeWait),
                                  [self](sd_bus* b) { self->finish(b, PickFailed{ScreenCaptureError::failed}); });
        });
    }

    void picked(sd_bus* bus, std::uint32_t node, int width, int height) {
        finish(bus, ContentFilter{kind_, width, height, std::make_shared<PortalContent>(session_, node)});
    }

    // The user's cancel is a cancel; any other refusal, the portal's code.
    void refused(sd_bus* bus, std::uint32_t response) {
        if (response == userCancelled) {
            finish(bus, PickCancelled{});
        } else {
            finish(bus, PickFailed{std::int64_t(response)});
        }
    }

    void cancel(sd_bus* bus) {
        if (answered_) return;
        if (response_) {
            sd_bus_message* call = nullptr;
            if (sd_bus_message_new_method_call(bus, &call, "org.freedesktop.portal.Desktop", requestPath_.c_str(),
                                               requestInterface, "Close") >= 0) {
                callAsync(bus, BusMessage(call), [](sd_bus_message*) {});
            }
        }
        finish(bus, PickCancelled{});
    }

    // A subscription may end inside its own handler: it is let go on the bus
    // thread's next turn.
    void retireResponse() {
        if (!response_) return;
        bus_->post([retired = std::make_shared<BusSlot>(std::move(response_))](sd_bus*) {});
    }

    void finish(sd_bus* bus, PickAnswer answer) {
        if (answered_) return;
        answered_ = true;
        retireResponse();
        probe_.reset();
        if (!std::holds_alternative<ContentFilter>(answer) && session_) session_->close(bus);
        session_.reset();
        auto done = std::move(done_);
        done(std::move(answer));
    }

    std::shared_ptr<PortalBus> bus_;
    const ContentFilter::Kind kind_;
    std::function<void(PickAnswer)> done_;
    std::optional<std::stop_callback<std::function<void()>>> stopWatch_;
    bool cursorOffered_ = false;
    int tokens_ = 0;
    std::string requestPath_;
    BusSlot response_;
    std::shared_ptr<PortalSession> session_;
    std::unique_ptr<PipeWireVideo> probe_;
    bool answered_ = false;
};

// A stream of a picked content: the session's PipeWire remote, opened anew.
class PortalStream final : public ScreenStream {
public:
    PortalStream(std::shared_ptr<PortalBus> bus, std::shared_ptr<const PortalContent> content, VideoFrameSize size,
                 std::shared_ptr<ScreenOutput> output)
        : bus_(std::move(bus)), state_(std::make_shared<State>(std::move(content), size, std::move(output))) {}

    ~PortalStream() override {
        std::promise<void> released;
        bus_->post([state = state_, &released](sd_bus*) {
            state->release();
            released.set_value();
        });
        released.get_future().wait();
    }

    void start(std::function<void(std::exception_ptr)> done) override {
        bus_->post([state = state_, done = std::move(done)](sd_bus* bus) { state->start(bus, done); });
    }

    void stop(std::function<void()> done) override {
        bus_->post([state = state_, done = std::move(done)](sd_bus*) {
            state->release();
            done();
        });
    }

private:
    // Touched on the bus thread only.
    struct State : std::enable_shared_from_this<State> {
        State(std::shared_ptr<const PortalContent> picked, VideoFrameSize frameSize, std::shared_ptr<ScreenOutput> into)
            : content(std::move(picked)), size(frameSize), output(std::move(into)) {}

        void start(sd_bus* bus, std::function<void(std::exception_ptr)> done) {
            PortalSession& session = *content->session;
            if (session.closed()) {
                done(std::make_exception_ptr(
                    ScreenCaptureError(ScreenCaptureError::sourceGone, "the screen cast was closed")));
                return;
            }
            BusMessage call = portalCall(bus, screenCast, "OpenPipeWireRemote");
            sd_bus_message_append(call.get(), "o", session.path().c_str());
            appendOptions(call.get(), {});
            callAsync(bus, std::move(call), [this, keep = shared_from_this(), done](sd_bus_message* reply) {
                int fd = -1;
                if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "h", &fd) < 0 ||
                    (fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) {
                    done(std::make_exception_ptr(ScreenCaptureError::failure("the portal gave no PipeWire remote")));
                    return;
                }
                if (released) {
                    ::close(fd);
                    done(std::make_exception_ptr(ScreenCaptureError::failure("the screen stream was stopped")));
                    return;
                }
                video = std::make_shared<PipeWireVideo>(fd, content->node, size, output);
                std::weak_ptr<PipeWireVideo> weakVideo = video;
                watcher = content->session->onClosed([weakVideo] {
                    if (auto running = weakVideo.lock()) running->markGone();
                });
                video->start(done);
            });
        }

        void release() {
            released = true;
            if (watcher) content->session->forget(*watcher);
            watcher.reset();
            if (video) video->stop();
            video.reset();
        }

        std::shared_ptr<const PortalContent> content;
        VideoFrameSize size;
        std::shared_ptr<ScreenOutput> output;
        std::shared_ptr<PipeWireVideo> video;
        std::optional<int> watcher;
        bool released = false;
    };

    std::shared_ptr<PortalBus> bus_;
    std::shared_ptr<State> state_;
};

}  // namespace

PortalScreenCapture::PortalScreenCapture(const std::string& busAddress)
    : bus_(std::make_shared<PortalBus>(busAddress)) {}

PortalScreenCapture::~PortalScreenCapture() = default;

void PortalScreenCapture::pick(RecordingMode mode, std::stop_token stop, std::function<void(PickAnswer)> done) {
    auto pick = std::make_shared<PortalPick>(bus_, mode, std::move(done));
    bus_->post([pick, stop = std::move(stop)](sd_bus* bus) { pick->begin(bus, stop); });
}

void PortalScreenCapture::deactivate(const std::optional<ContentFilter>& filter) {
    if (!filter) return;  // the pick closed the session of a pick that gave none
    auto content = std::dynamic_pointer_cast<const PortalContent>(filter->handle);
    if (!content) return;
    bus_->post([session = content->session](sd_bus* bus) { session->close(bus); });
}

std::unique_ptr<ScreenStream> PortalScreenCapture::stream(const ContentFilter& filter, VideoFrameSize size,
                                                          std::shared_ptr<ScreenOutput> output) {
    auto content = std::dynamic_pointer_cast<const PortalContent>(filter.handle);
    if (!content) throw ScreenCaptureError::failure("the picked content is not the portal's");
    return std::make_unique<PortalStream>(bus_, std::move(content), size, std::move(output));
}

bool screenCastOffered(const std::string& busAddress) {
    BusConnection bus;
    try {
        bus = openBus(busAddress);
    } catch (const ScreenCaptureError&) {
        return false;
    }
    sd_bus_set_method_call_timeout(bus.get(), 2'000'000);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::uint32_t types = 0;
    const int result =
        sd_bus_get_property_trivial(bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                    screenCast, "AvailableSourceTypes", &error, 'u', &types);
    sd_bus_error_free(&error);
    return result >= 0 && (types & (monitorSource | windowSource)) != 0;
}

}  // namespace ruvel
