#include "Base/FfmpegLog.h"

#include <mutex>
#include <string>
#include <string_view>

namespace ruvel {

namespace {

// FFmpeg's AV_LOG_INFO: its verbose and debug levels, above it, are for its own developers.
constexpr int ffmpegInfoLevel = 32;

// Set once, before the callback that reads it is installed.
FfmpegLogFunctions installed{};

void ffmpegLine(void* object, int level, const char* format, va_list arguments) {
    if (level > ffmpegInfoLevel) return;
    char line[1024];
    int printPrefix = 1;
    if (installed.formatLine(object, level, format, arguments, line, sizeof line, &printPrefix) < 0) return;
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (!text.empty()) Log::ffmpeg.debug("%s", std::string(text));
}

}  // namespace

void routeFfmpegLog(const FfmpegLogFunctions& functions) {
    static std::once_flag once;
    std::call_once(once, [&] {
        installed = functions;
        installed.setCallback(ffmpegLine);
    });
}

}  // namespace ruvel
