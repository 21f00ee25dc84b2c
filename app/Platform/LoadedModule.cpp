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
#include "Speech/SpeechError.h"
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
    const std::unique_ptr<void, Close> handle(dlopen(module.file, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    void* symbol = handle ? dlsym(handle.get(), module.symbol) : nullptr;
    auto* const* function = static_cast<Function* const*>(symbol);
    if (!function || !*function) {
        const char* error = dlerror();
        log.error("cannot load the module %{public}s: %{public}s", std::string(module.file),
                  std::string(error ? error : "its entry is empty"));
        return nullptr;
    }
    return *function;
}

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
        const std::scoped_lock lock(mutex_);
        if (!engine_) {
            auto* make = moduleFunction<WhisperEngineModule::MakeEngine>(module_, Log::speech);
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

class LoadedMediaEngine final : public MediaEngine {
public:
    explicit LoadedMediaEngine(ModuleEntry module) : module_(module) {}

    void listen(Events events) override {
        events_ = std::move(events);
        if (engine_) engine_->listen(events_);
    }
    void load(std::int64_t load, const std::filesystem::path& file) override {
        if (!engine_ && !make()) {
            QMetaObject::invokeMethod(
                &context_,
                [this, load] {
                    events_.duration(load, std::nullopt);
                    events_.status(load, Status::failed);
                },
                Qt::QueuedConnection);
            return;
        }
        engine_->load(load, file);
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
    void seek(double seconds) override {
        if (engine_) engine_->seek(seconds);
    }
    void setRate(double rate) override {
        rate_ = rate;
        if (engine_) engine_->setRate(rate);
    }
    void setVideoFrames(Frames frames) override {
        if (engine_) {
            engine_->setVideoFrames(std::move(frames));
        } else {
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

const ModuleEntry movieModule{FfmpegMovie::moduleFile, FfmpegMovie::moduleEntry};
const ModuleEntry speechModule{WhisperEngineModule::moduleFile, WhisperEngineModule::moduleEntry};
const ModuleEntry playerModule{QtMediaEngine::moduleFile, QtMediaEngine::moduleEntry};

MovieSinkFactory loadedMovieSinks(ModuleEntry module) {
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

void preferFfmpegMediaBackend() { setenv("QT_MEDIA_BACKEND", "ffmpeg", 0); }

}  // namespace ruvel
