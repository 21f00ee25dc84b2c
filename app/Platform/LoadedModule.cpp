#include "Platform/LoadedModule.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Base/Log.h"
#include "Record/CaptureError.h"
#include "Speech/SpeechError.h"
#include "movie/FfmpegMovie.h"
#include "speech/WhisperEngine.h"

namespace ruvel {

namespace {

// The function that the symbol `entry` of the module `file` points to; none,
// with the loader's text logged to `log`, when either cannot be loaded. The
// module is never unloaded (RTLD_NODELETE): what it made may outlive every
// caller.
template <class Function>
Function* moduleFunction(const char* file, const char* entry, const Logger& log) {
    struct Close {
        void operator()(void* handle) const { dlclose(handle); }
    };
    const std::unique_ptr<void, Close> handle(dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    void* symbol = handle ? dlsym(handle.get(), entry) : nullptr;
    if (!symbol) {
        const char* error = dlerror();
        log.error("cannot load the module %{public}s: %{public}s", std::string(file),
                  std::string(error ? error : "no such symbol"));
        return nullptr;
    }
    return *static_cast<Function* const*>(symbol);
}

class LoadedSpeechEngine final : public SpeechEngine {
public:
    explicit LoadedSpeechEngine(SpeechModelFolder folder) : folder_(std::move(folder)) {}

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
            auto* make = moduleFunction<WhisperEngineModule::MakeEngine>(WhisperEngineModule::moduleFile,
                                                                         WhisperEngineModule::moduleEntry, Log::speech);
            if (!make) throw SpeechError::cannotLoad();
            engine_ = make(folder_);
        }
        return *engine_;
    }

    SpeechModelFolder folder_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const SpeechEngine> engine_;
};

}  // namespace

MovieSinkFactory loadedMovieSinks() {
    return [](const std::filesystem::path& file, VideoFrameSize size) {
        auto* make =
            moduleFunction<FfmpegMovie::MakeSink>(FfmpegMovie::moduleFile, FfmpegMovie::moduleEntry, Log::record);
        if (!make) throw CaptureError::status("dlopen", -1);
        return make(file, size);
    };
}

std::shared_ptr<const SpeechEngine> loadedSpeechEngine(SpeechModelFolder folder) {
    return std::make_shared<const LoadedSpeechEngine>(std::move(folder));
}

}  // namespace ruvel
