#include "Base/FfmpegLog.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace ruvel {

namespace {

// FFmpeg's AV_LOG_INFO: its verbose and debug levels, above it, are for its own developers.
constexpr int ffmpegInfoLevel = 32;
// What one value may take of a line, as FFmpeg bounds its own lines.
constexpr std::size_t mostValueBytes = 1024;
// The longest string value kept: names of libraries and codecs are short.
constexpr std::size_t mostNameBytes = 64;

// Set once, before the callback that reads it is installed.
FfmpegLogFunctions installed{};

// Whether a string FFmpeg fills in is kept readable: empty, or a name of
// its own world, a library's ("libcuda.so.1"), a codec's, a format's or a
// pixel format's ("libx265", "mov,mp4,m4a", "yuv420p"). Those are short
// lowercase ASCII without spaces or slashes; paths, titles and the other
// names a user gave are seldom so. Only the bytes the line shows are read,
// at most `precision` of them: past those the value need not be terminated.
bool isFfmpegName(const char* value, std::optional<std::size_t> precision) {
    if (!value) return false;
    const std::size_t most = std::min(precision.value_or(mostNameBytes + 1), mostNameBytes + 1);
    const std::string_view text(value, ::strnlen(value, most));
    if (text.size() > mostNameBytes) return false;
    for (const char c : text) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && std::string_view("_.,+-").find(c) == std::string_view::npos) return false;
    }
    return true;
}

// One value written by its conversion `spec` ("%-16s", "%5.2f", with any
// '*' already replaced by its number).
template <class Value>
std::string formatted(const std::string& spec, Value value) {
    char piece[mostValueBytes];
    const int written = std::snprintf(piece, sizeof piece, spec.c_str(), value);
    if (written < 0) return std::string(privateLogArgument);
    return std::string(piece, std::min<std::size_t>(static_cast<std::size_t>(written), sizeof piece - 1));
}

template <class Signed, class Unsigned>
std::string integer(const std::string& spec, bool isSigned, va_list* arguments) {
    return isSigned ? formatted(spec, va_arg(*arguments, Signed)) : formatted(spec, va_arg(*arguments, Unsigned));
}

// Reads the conversion at `format[i]` (just past its '%') and its
// arguments: numbers are written as FFmpeg would, strings and characters
// only when they are names (isFfmpegName), others as a private argument.
// False, with `i` where it was, for a conversion whose arguments cannot be
// told: no later argument may be read then.
bool convert(std::string_view format, std::size_t& i, va_list* arguments, std::string& text) {
    const std::size_t start = i;
    auto isOneOf = [&](std::string_view set) { return i < format.size() && set.find(format[i]) != set.npos; };
    std::string spec = "%";
    while (isOneOf("-+ #0'")) spec += format[i++];
    // A '*' takes its number from the arguments: a negative width is the '-' flag, a negative precision none.
    if (isOneOf("*")) {
        ++i;
        spec += std::to_string(va_arg(*arguments, int));
    }
    while (isOneOf("0123456789")) spec += format[i++];
    std::optional<std::size_t> precision;  // none, or what a string shows at most
    if (isOneOf(".")) {
        ++i;
        if (isOneOf("*")) {
            ++i;
            if (const int taken = va_arg(*arguments, int); taken >= 0) precision = static_cast<std::size_t>(taken);
        } else {
            precision = 0;  // "." alone is a precision of 0
            while (isOneOf("0123456789")) {
                const auto digit = static_cast<std::size_t>(format[i++] - '0');
                precision = std::min<std::size_t>(*precision * 10 + digit, INT_MAX);
            }
        }
        if (precision) spec += "." + std::to_string(*precision);
    }
    std::string length;
    while (isOneOf("hlLjzt")) length += format[i++];
    if (i >= format.size()) {
        i = start;
        return false;
    }
    const char conversion = format[i++];
    spec += length;
    spec += conversion;
    const bool isSigned = conversion == 'd' || conversion == 'i';
    bool known = true;
    if (std::string_view("diouxX").find(conversion) != std::string_view::npos) {
        if (length.empty() || length == "h" || length == "hh") {
            text += integer<int, unsigned>(spec, isSigned, arguments);
        } else if (length == "l") {
            text += integer<long, unsigned long>(spec, isSigned, arguments);
        } else if (length == "ll") {
            text += integer<long long, unsigned long long>(spec, isSigned, arguments);
        } else if (length == "j") {
            text += integer<std::intmax_t, std::uintmax_t>(spec, isSigned, arguments);
        } else if (length == "z") {
            text += integer<std::make_signed_t<std::size_t>, std::size_t>(spec, isSigned, arguments);
        } else if (length == "t") {
            text += integer<std::ptrdiff_t, std::make_unsigned_t<std::ptrdiff_t>>(spec, isSigned, arguments);
        } else {
            known = false;
        }
    } else if (std::string_view("fFeEgGaA").find(conversion) != std::string_view::npos && length.empty()) {
        text += formatted(spec, va_arg(*arguments, double));
    } else if (std::string_view("fFeEgGaA").find(conversion) != std::string_view::npos && length == "L") {
        text += formatted(spec, va_arg(*arguments, long double));
    } else if (conversion == 'p' && length.empty()) {
        text += formatted(spec, va_arg(*arguments, void*));
    } else if (conversion == 's' && length.empty()) {
        const char* value = va_arg(*arguments, const char*);
        text += isFfmpegName(value, precision) ? formatted(spec, value) : std::string(privateLogArgument);
    } else if (conversion == 'c' && length.empty()) {
        const char value[2] = {static_cast<char>(va_arg(*arguments, int)), '\0'};
        spec.back() = 's';
        text += isFfmpegName(value, precision) ? formatted(spec, value) : std::string(privateLogArgument);
    } else {
        known = false;
    }
    if (!known) i = start;
    return known;
}

// FFmpeg's line from its template and arguments, "%%" as "%".
std::string readableLine(std::string_view format, va_list* arguments) {
    std::string text;
    bool readable = true;  // until a conversion whose arguments cannot be told
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i++];
        if (c != '%') {
            text += c;
        } else if (i < format.size() && format[i] == '%') {
            text += '%';
            ++i;
        } else if (!readable || !convert(format, i, arguments, text)) {
            readable = false;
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
    va_list values;
    va_copy(values, arguments);
    std::string text = prefix + readableLine(format, &values);
    va_end(values);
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

namespace {

std::mutex x265Mutex;
int x265Open = 0;

}  // namespace

void x265EncoderOpens() {
    std::lock_guard lock(x265Mutex);
    ++x265Open;
}

void x265EncoderCloses(void (*freeTables)()) {
    std::lock_guard lock(x265Mutex);
    if (--x265Open == 0) freeTables();
}

}  // namespace ruvel
