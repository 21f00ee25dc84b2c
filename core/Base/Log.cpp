/*
 * Turns a format string and typed arguments into one redacted log line and hands it to the
 * installed sink. emit builds the record, renderLogLine walks the template, parseSpec reads each
 * conversion, and renderValue is reached only for arguments marked public, so a private value
 * never enters the text. The sink lives in one atomic shared pointer that emit loads and setSink
 * exchanges, so it can be replaced while other threads log. Exceptions stop in emit, and an
 * argument that is not there becomes a marker in the line rather than an error.
 */
#include "Base/Log.h"

#include <sys/stat.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <atomic>
#include <charconv>
#include <cstdio>

namespace ruvel {

std::string_view logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    return "info";
}

namespace {

struct Spec {
    bool isPublic = false;
    bool isBool = false;
    int precision = -1;
    bool precisionArgument = false;  // ".*": the precision is the argument before the value
    char conversion = 's';
};

template <class T>
std::string chars(T value, int base = 10) {
    // A 64-bit integer in base 10 needs at most 20 characters, sign included, so the result is not
    // checked.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
    return {buffer, result.ptr};
}

std::string renderDouble(double value, int precision) {
    char buffer[64];
    // With precision 2, 1.5 gives "1.50"; with none, the shortest text that reads back as the same
    // double, "1.5".
    auto result = precision >= 0
                      ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision)
                      : std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc{}) return "nan";
    return {buffer, result.ptr};
}

// The argument's stored type decides the form; the conversion letter only selects base 16 for
// integers, and precision only affects doubles.
std::string renderValue(const LogValue& value, const Spec& spec) {
    int base = (spec.conversion == 'x' || spec.conversion == 'X') ? 16 : 10;
    return std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, bool>) {
                if (spec.isBool) return v ? "true" : "false";
                return v ? "1" : "0";
            } else if constexpr (std::is_same_v<T, double>) {
                return renderDouble(v, spec.precision);
            } else {
                // A flag may arrive as an integer: with the bool attribute 2 gives "true", without
                // it "2".
                if (spec.isBool) return v != 0 ? "true" : "false";
                return chars(v, base);
            }
        },
        value);
}

// Reads one conversion after '%' starting at `i`; leaves `i` after it.
Spec parseSpec(std::string_view format, std::size_t& i) {
    Spec spec;
    if (i < format.size() && format[i] == '{') {
        std::size_t close = format.find('}', i);
        if (close == std::string_view::npos) close = format.size() - 1;
        std::string_view attributes = format.substr(i + 1, close - i - 1);
        while (!attributes.empty()) {
            // For "bool,public" the first turn takes "bool" and leaves "public"; the last word has
            // no comma, which empties attributes and ends the loop.
            std::size_t comma = attributes.find(',');
            std::string_view word = attributes.substr(0, comma);
            while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
            while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
            if (word == "public") spec.isPublic = true;
            if (word == "bool") spec.isBool = true;
            attributes = comma == std::string_view::npos ? std::string_view{} : attributes.substr(comma + 1);
        }
        i = close + 1;
    }
    while (i < format.size() && std::string_view("-+ #0123456789").find(format[i]) != std::string_view::npos) ++i;
    if (i < format.size() && format[i] == '.') {
        ++i;
        if (i < format.size() && format[i] == '*') {
            spec.precisionArgument = true;
            ++i;
        }
        // A bare "." means precision 0, as in printf. After ".*" this 0 is only a placeholder that
        // renderLogLine replaces from the arguments.
        int precision = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            precision = precision * 10 + (format[i++] - '0');
        spec.precision = precision;
    }
    while (i < format.size() && std::string_view("hlqLzjt").find(format[i]) != std::string_view::npos) ++i;
    if (i < format.size()) spec.conversion = format[i++];
    return spec;
}

// A precision argument; anything but a small whole number leaves the default.
int precisionOf(const LogValue& value) {
    return std::visit(
        [](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // bool counts as integral, so it is excluded by name; strings, doubles and
            // out-of-range numbers give -1, meaning no precision.
            if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
                if (v >= 0 && v <= 17) return static_cast<int>(v);
            }
            return -1;
        },
        value);
}

std::atomic<std::shared_ptr<LogSink>>& currentSink() {
    // Built on the first call, so a logger used during another file's static initialization still
    // finds a sink.
    static std::atomic<std::shared_ptr<LogSink>> sink{makeDefaultLogSink()};
    return sink;
}

int syslogPriority(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::error: return LOG_ERR;
    case LogLevel::fault: return LOG_CRIT;
    }
    return LOG_INFO;
}

}  // namespace

std::string renderLogLine(std::string_view format, const std::vector<LogValue>& args) {
    std::string out;
    out.reserve(format.size() + 16);
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size();) {
        char c = format[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        Spec spec = parseSpec(format, i);
        // The precision uses up an argument of its own, ahead of the value: "%{public}.*f" with 2
        // and 1.5 writes "1.50".
        if (spec.precisionArgument && next < args.size()) spec.precision = precisionOf(args[next++]);
        if (next >= args.size()) {
            out += "<missing>";
            continue;
        }
        const LogValue& value = args[next++];
        // A private argument is still consumed, so later conversions stay matched: "%s took
        // %{public}d" with "a" and 3 gives "<private> took 3".
        out += spec.isPublic ? renderValue(value, spec) : std::string(privateLogArgument);
    }
    return out;
}

void StderrLogSink::write(const LogRecord& record) {
    std::string line = std::string(Log::subsystem) + "[" + std::string(record.category) + "] " +
                       std::string(logLevelName(record.level)) + ": " + record.text + "\n";
    // One call for the whole line, since stdio locks the stream per call: lines from several
    // threads do not mix.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void JournalLogSink::write(const LogRecord& record) {
    std::string category(record.category);
    // The text is passed as an argument to %s, so percent signs in it are not read as conversions;
    // nullptr ends the field list.
    int rc = sd_journal_send("MESSAGE=%s", record.text.c_str(), "PRIORITY=%i", syslogPriority(record.level),
                             "SYSLOG_IDENTIFIER=ruvel", "RUVEL_SUBSYSTEM=%s", std::string(Log::subsystem).c_str(),
                             "RUVEL_CATEGORY=%s", category.c_str(), nullptr);
    if (rc < 0) fallback_.write(record);
}

void MemoryLogSink::write(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<LogRecord> MemoryLogSink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<std::string> MemoryLogSink::lines(std::string_view category) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& record : records_) {
        if (category.empty() || record.category == category) lines.push_back(record.text);
    }
    return lines;
}

std::shared_ptr<LogSink> makeDefaultLogSink(const std::string& journalSocket) {
    struct stat info {};
    if (::stat(journalSocket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return std::make_shared<JournalLogSink>();
    return std::make_shared<StderrLogSink>();
}

std::string_view Logger::subsystem() const { return Log::subsystem; }

namespace detail {

void emit(std::string_view category, LogLevel level, std::string_view format, std::vector<LogValue> args) {
    try {
        LogRecord record{category, level, std::string(format), std::move(args), {}};
        record.text = renderLogLine(format, record.args);
        // The loaded pointer keeps the sink alive through write even if setSink swaps it out
        // meanwhile; a null sink drops the line.
        if (auto sink = currentSink().load()) sink->write(record);
    } catch (...) {
        // Logging must never take the caller down.
    }
}

}  // namespace detail

// Until another sink is installed this returns the default one, so a caller can put it back later.
std::shared_ptr<LogSink> Log::setSink(std::shared_ptr<LogSink> sink) { return currentSink().exchange(std::move(sink)); }

}  // namespace ruvel
