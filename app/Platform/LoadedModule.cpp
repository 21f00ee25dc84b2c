#include "Platform/LoadedModule.h"

#include <dlfcn.h>

#include <QObject>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Base/Log.h"
#include "Player/QtMediaEngine.h"
#include "Record/CaptureError.h"
#include "Record/ScreenCaptureError.h"
#include "Speech/SpeechError.h"
#include "capture/CaptureModule.h"
#include "movie/FfmpegMovie.h"
#include "speech/WhisperEngine.h"

namespace ruvel {

namespace {

// The function that the entry symbol of `module` points to; none, with the
// loader's text logged to `log`, when either cannot be loaded. The module is
// never unloaded (RTLD_NODELETE): what it made may outlive every caller.
template <class Function>
Function* moduleFunction(ModuleEntry module, const Logger& log) {
    struct Close {
        void operator()(void* handle) const { dlclose(handle); }
    };
    // RTLD_NOW makes an unresolved function fail here, where it can be reported, instead of at its
    // first call. The handle closes on return, but the function handed out stays callable because
    // the module remains in memory.
    const std::unique_ptr<void, Close> handle(dlopen(module.file, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    void* symbol = handle ? dlsym(handle.get(), module.symbol) : nullptr;
    // The symbol is a variable that holds a function pointer, not the function itself, so dlsym
    // gives a pointer to a pointer. Both levels are checked for null.
    auto* const* function = static_cast<Function* const*>(symbol);
    if (!function || !*function) {
        // dlerror describes the latest loader failure. It gives null when the symbol was found but
        // holds no function, hence the text of our own.
        const char* error = dlerror();
        log.error("cannot load the module %{public}s: %{public}s", std::string(module.file),
                  std::string(error ? error : "its entry is empty"));
        return nullptr;
    }
    return *function;
}

// The watch of devices that cannot be reached: one change, as a watch that
// cannot begin reports.
class UnwatchedDevices final : public DefaultDeviceWatcher {
public:
    UnwatchedDevices() { changed(); }
    void stop() noexcept override { finish(); }
};

// Each method picks its own answer for a module that cannot be loaded: a capture throws, a cleanup
// reports nothing removed, the watcher is one that watches nothing, and the permission stays
// undetermined.
class LoadedAudioDevices final : public AudioDevices {
public:
    explicit LoadedAudioDevices(ModuleEntry module) : module_(module) {}

    std::unique_ptr<AudioCapture> makeCapture() override {
        AudioDevices* loaded = devices();
        if (!loaded) throw CaptureError::status("dlopen", -1);
        return loaded->makeCapture();
    }
    int removeLeftovers() override {
        AudioDevices* loaded = devices();
        return loaded ? loaded->removeLeftovers() : 0;
    }
    std::unique_ptr<DefaultDeviceWatcher> makeWatcher() override {
        AudioDevices* loaded = devices();
        if (!loaded) return std::make_unique<UnwatchedDevices>();
        return loaded->makeWatcher();
    }
    PermissionState microphonePermission() override {
        AudioDevices* loaded = devices();
        return loaded ? loaded->microphonePermission() : PermissionState::notDetermined;
    }

private:
    // Made once; none while the module cannot be loaded, which the next call tries again.
    AudioDevices* devices() {
        // Held through the load, so that two threads calling at first need make one object between
        // them. The plain pointer may be used after the lock is released because devices_ is not
        // replaced once set.
        const std::scoped_lock lock(mutex_);
        if (!devices_) {
            auto* make = moduleFunction<CaptureModule::MakeAudioDevices>(module_, Log::record);
            if (make) devices_ = make();
        }
        return devices_.get();
    }

    ModuleEntry module_;
    std::mutex mutex_;
    std::unique_ptr<AudioDevices> devices_;
};

// One object plays both roles, so the picker and the source come from the same choice of backend
// and the module's chooser runs once for both.
class LoadedScreenCapture final : public ScreenPicker, public ScreenSource {
public:
    LoadedScreenCapture(ModuleEntry module, Environment environment, std::shared_ptr<ScreenChooser> chooser)
        : module_(module), environment_(std::move(environment)), chooser_(std::move(chooser)) {}

    void pick(RecordingMode mode, std::stop_token stop, std::function<void(PickAnswer)> done) override {
        // Works on a copy of the backend, so the mutex is free during the call and a callback may
        // enter this object again.
        if (const std::optional<ScreenBackend> loaded = backend()) {
            loaded->picker->pick(mode, std::move(stop), std::move(done));
        } else {
            // The failure is reported before pick returns, so the callback must be ready for that.
            done(PickFailed{ScreenCaptureError::failed});
        }
    }
    // Only a loaded backend can have given a content: nothing is loaded for it.
    void deactivate(const std::optional<ContentFilter>& filter) override {
        std::shared_ptr<ScreenPicker> picker;
        {
            const std::scoped_lock lock(mutex_);
            // Reads the field directly, since backend() would load the module. The picker is
            // copied under the lock and called outside it, and the copy keeps it alive meanwhile.
            if (backend_) picker = backend_->picker;
        }
        if (picker) picker->deactivate(filter);
    }
    std::unique_ptr<ScreenStream> stream(const ContentFilter& filter, VideoFrameSize size,
                                         std::shared_ptr<ScreenOutput> output) override {
        const std::optional<ScreenBackend> loaded = backend();
        if (!loaded) throw ScreenCaptureError::failure("the screen capture's module cannot be loaded");
        return loaded->source->stream(filter, size, std::move(output));
    }
    bool preflight() override {
        const std::optional<ScreenBackend> loaded = backend();
        // Without a backend, the answer is the same as for a refused permission: false.
        return loaded && loaded->source->preflight();
    }

private:
    // Chosen once; none while the module cannot be loaded, which the next call tries again.
    std::optional<ScreenBackend> backend() {
        const std::scoped_lock lock(mutex_);
        if (!backend_) {
            if (auto* choose = moduleFunction<CaptureModule::ChooseScreenBackend>(module_, Log::record)) {
                backend_ = choose(environment_, chooser_);
            }
        }
        // Returned by value: the copy shares the picker and the source with the stored one and can
        // be used without the lock.
        return backend_;
    }

    ModuleEntry module_;
    Environment environment_;
    std::shared_ptr<ScreenChooser> chooser_;
    std::mutex mutex_;
    std::optional<ScreenBackend> backend_;
};

// The interface is const while loading happens at the first call, which is why the mutex and the
// engine are mutable.
class LoadedSpeechEngine final : public SpeechEngine {
public:
    LoadedSpeechEngine(ModuleEntry module, SpeechModelFolder folder) : module_(module), folder_(std::move(folder)) {}

    RawTranscript transcribe(const std::filesystem::path& audio, const TranscribeRequest& request,
                             const ProgressReporter& progress, std::stop_token stop) const override {
        return engine().transcribe(audio, request, progress, std::move(stop));
    }
    void prepare(const std::string& modelID, std::stop_token stop) const override {
        engine().prepare(modelID, std::move(stop));
    }

private:
    // Loaded once; a module that failed to load is tried again at the next call.
    const SpeechEngine& engine() const {
        // Covers the loading, not the work: the reference outlives the lock since engine_ is set
        // once, and a long transcription does not hold up another caller here.
        const std::scoped_lock lock(mutex_);
        if (!engine_) {
            auto* make = moduleFunction<WhisperEngineModule::MakeEngine>(module_, Log::speech);
            // Leaves engine_ empty, which is what lets the next call try again.
            if (!make) throw SpeechError::cannotLoad();
            engine_ = make(folder_);
        }
        return *engine_;
    }

    ModuleEntry module_;
    SpeechModelFolder folder_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const SpeechEngine> engine_;
};

// Only load() brings in the module. Until then the events, the rate and the frame receiver are
// kept for the engine to come, while clear, play, pause and seek have nothing to act on and are
// dropped.
class LoadedMediaEngine final : public MediaEngine {
public:
    explicit LoadedMediaEngine(ModuleEntry module) : module_(module) {}

    void listen(Events events) override {
        // Kept even when an engine exists: a failed load reports through this copy, and make()
        // hands it to a new engine.
        events_ = std::move(events);
        if (engine_) engine_->listen(events_);
    }
    void load(std::int64_t request, const std::filesystem::path& file) override {
        if (!engine_ && !make()) {
            // Queued, so the failure arrives after load() has returned, on a later turn of the
            // event loop. The context object cancels the report if this engine is destroyed first,
            // which keeps the captured pointer valid.
            QMetaObject::invokeMethod(
                &context_,
                [this, request] {
                    events_.duration(request, std::nullopt);
                    events_.status(request, Status::failed);
                },
                Qt::QueuedConnection);
            return;
        }
        engine_->load(request, file);
    }
    void clear() override {
        if (engine_) engine_->clear();
    }
    void play() override {
        if (engine_) engine_->play();
    }
    void pause() override {
        if (engine_) engine_->pause();
    }
    void seek(std::int64_t request, double seconds) override {
        if (engine_) engine_->seek(request, seconds);
    }
    void setRate(double rate) override {
        rate_ = rate;
        if (engine_) engine_->setRate(rate);
    }
    void setVideoFrames(Frames frames) override {
        if (engine_) {
            engine_->setVideoFrames(std::move(frames));
        } else {
            // Needed just until the engine is made; make() then moves it on, and later receivers
            // go straight to the engine.
            frames_ = std::move(frames);
        }
    }

private:
    // The module's engine, given what this one was told before it; none when
    // the module cannot be loaded.
    bool make() {
        auto* makeEngine = moduleFunction<QtMediaEngine::MakeEngine>(module_, Log::app);
        if (!makeEngine) return false;
        engine_ = makeEngine();
        // The settings are handed over before load() passes on the file, so the first file already
        // plays with the right events, rate and frames. The events and the rate are copied; the
        // frame receiver is moved.
        engine_->listen(events_);
        engine_->setRate(rate_);
        engine_->setVideoFrames(std::move(frames_));
        return true;
    }

    ModuleEntry module_;
    Events events_;
    double rate_ = 1;
    Frames frames_;
    // The failed loads' context: none is told once the engine is gone.
    QObject context_;
    // Last: its events stop before the state above goes.
    std::unique_ptr<MediaEngine> engine_;
};

}  // namespace

// The first two entries name the same file with different symbols. Loading it a second time gives
// the module already in memory.
const ModuleEntry audioDevicesModule{CaptureModule::moduleFile, CaptureModule::audioEntry};
const ModuleEntry screenBackendModule{CaptureModule::moduleFile, CaptureModule::screenEntry};
const ModuleEntry movieModule{FfmpegMovie::moduleFile, FfmpegMovie::moduleEntry};
const ModuleEntry speechModule{WhisperEngineModule::moduleFile, WhisperEngineModule::moduleEntry};
const ModuleEntry playerModule{QtMediaEngine::moduleFile, QtMediaEngine::moduleEntry};

std::shared_ptr<AudioDevices> loadedAudioDevices(ModuleEntry module) {
    return std::make_shared<LoadedAudioDevices>(module);
}

ScreenBackend loadedScreenBackend(ModuleEntry module, Environment environment, std::shared_ptr<ScreenChooser> chooser) {
    auto capture = std::make_shared<LoadedScreenCapture>(module, std::move(environment), std::move(chooser));
    // Both pointers share ownership of the one object, which lives until the picker and the source
    // are both released.
    return {capture, capture};
}

MovieSinkFactory loadedMovieSinks(ModuleEntry module) {
    // The module is looked up for each movie, with nothing cached here, so a failed load costs
    // that movie and the next one tries again. The entry is captured by value because the factory
    // outlives this call.
    return [module](const std::filesystem::path& file, VideoFrameSize size) {
        auto* make = moduleFunction<FfmpegMovie::MakeSink>(module, Log::record);
        if (!make) throw CaptureError::status("dlopen", -1);
        return make(file, size);
    };
}

std::shared_ptr<const SpeechEngine> loadedSpeechEngine(ModuleEntry module, SpeechModelFolder folder) {
    return std::make_shared<const LoadedSpeechEngine>(module, std::move(folder));
}

std::unique_ptr<MediaEngine> loadedMediaEngine(ModuleEntry module) {
    return std::make_unique<LoadedMediaEngine>(module);
}

// The final 0 keeps a value already set in the environment. Call this before Qt Multimedia chooses
// its backend, or it has no effect, and before other threads read the environment, since setenv is
// not synchronized with them.
void preferFfmpegMediaBackend() { setenv("QT_MEDIA_BACKEND", "ffmpeg", 0); }

}  // namespace ruvel
