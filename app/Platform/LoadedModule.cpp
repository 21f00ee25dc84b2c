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

}  // namespace

const ModuleEntry movieModule{FfmpegMovie::moduleFile, FfmpegMovie::moduleEntry};
const ModuleEntry speechModule{WhisperEngineModule::moduleFile, WhisperEngineModule::moduleEntry};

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

}  // namespace ruvel
