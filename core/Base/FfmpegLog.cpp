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

// FFmpeg's template with each conversion, whatever its flags, width,
// precision and length, written as a private argument, and "%%" as "%".
std::string readableTemplate(std::string_view format) {
    std::string text;
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i++];
        if (c != '%') {
            text += c;
        } else if (i < format.size() && format[i] == '%') {
            text += '%';
            ++i;
        } else {
            while (i < format.size() &&
                   std::string_view("-+ #0'123456789.*hlLqjzt").find(format[i]) != std::string_view::npos)
                ++i;
            if (i < format.size()) ++i;
            text += privateLogArgument;
        }
    }
    return text;
}

void ffmpegLine(void* object, int level, const char* format, va_list arguments) {
    if (level > ffmpegInfoLevel) return;
    // FFmpeg's prefix alone, "[<the context's kind> @ <its address>] ", from an
    // empty template, which reads no argument.
    char prefix[256];
    int printPrefix = 1;
    va_list none;
    va_copy(none, arguments);
    const int written = installed.formatLine(object, level, "", none, prefix, sizeof prefix, &printPrefix);
    va_end(none);
    if (written < 0) return;
    std::string text = prefix + readableTemplate(format);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) Log::ffmpeg.debug("%{public}s", text);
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
