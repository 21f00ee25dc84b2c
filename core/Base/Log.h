#pragma once
// The program's log channels: one per area, all under the subsystem
// "net.tovan.ruvel". Calls keep the system-log format strings
// ("%{public}s", "%{private}llu", "%{bool,public}d", "%s"): arguments marked
// public are rendered, all others (unmarked ones included) are written as
// "<private>". Lines go to the systemd journal, or to stderr when there is no
// journal socket; tests install an in-memory sink. Logging never fails.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace ruvel {

enum class LogLevel { debug, info, notice, error, fault };

std::string_view logLevelName(LogLevel level);

using LogValue = std::variant<std::string, std::int64_t, std::uint64_t, double, bool>;

struct LogRecord {
    std::string_view category;
    LogLevel level;
    std::string format;          // the template as written at the call
    std::vector<LogValue> args;  // every argument, private ones included: sinks must not print them
    std::string text;            // the rendered line, private arguments redacted
};

// What a private argument is written as.
inline constexpr std::string_view privateLogArgument = "<private>";

// Renders a template with its arguments, redacting every argument not marked public.
std::string renderLogLine(std::string_view format, const std::vector<LogValue>& args);

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
};

// Writes "net.tovan.ruvel[<category>] <level>: <text>" lines to stderr.
class StderrLogSink : public LogSink {
public:
    void write(const LogRecord& record) override;
};

// The systemd journal; a line the journal refuses goes to stderr instead.
class JournalLogSink : public LogSink {
public:
    void write(const LogRecord& record) override;

private:
    StderrLogSink fallback_;
};

// Keeps every record, for tests.
class MemoryLogSink : public LogSink {
public:
    void write(const LogRecord& record) override;
    std::vector<LogRecord> records() const;
    // The rendered lines of one category (all categories when empty).
    std::vector<std::string> lines(std::string_view category = {}) const;

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// The journal when its socket exists at `journalSocket`, stderr otherwise.
std::shared_ptr<LogSink> makeDefaultLogSink(const std::string& journalSocket = "/run/systemd/journal/socket");

namespace detail {

template <class T>
LogValue toLogValue(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value;
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        return static_cast<std::int64_t>(value);
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<std::uint64_t>(value);
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<std::int64_t>(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(value);
    } else {
        return std::string(std::string_view(value));
    }
}

void emit(std::string_view category, LogLevel level, std::string_view format, std::vector<LogValue> args);

}  // namespace detail

class Logger {
public:
    constexpr explicit Logger(std::string_view category) : category_(category) {}

    std::string_view category() const { return category_; }
    std::string_view subsystem() const;

    template <class... Args>
    void debug(std::string_view format, const Args&... args) const {
        log(LogLevel::debug, format, args...);
    }
    template <class... Args>
    void info(std::string_view format, const Args&... args) const {
        log(LogLevel::info, format, args...);
    }
    template <class... Args>
    void notice(std::string_view format, const Args&... args) const {
        log(LogLevel::notice, format, args...);
    }
    template <class... Args>
    void error(std::string_view format, const Args&... args) const {
        log(LogLevel::error, format, args...);
    }
    template <class... Args>
    void fault(std::string_view format, const Args&... args) const {
        log(LogLevel::fault, format, args...);
    }

    template <class... Args>
    void log(LogLevel level, std::string_view format, const Args&... args) const {
        detail::emit(category_, level, format, {detail::toLogValue(args)...});
    }

private:
    std::string_view category_;
};

namespace Log {

inline constexpr std::string_view subsystem = "net.tovan.ruvel";
// Shows the last hour of the program's lines.
inline constexpr std::string_view showCommand = "journalctl RUVEL_SUBSYSTEM=\"net.tovan.ruvel\" --since \"1 hour ago\"";

inline constexpr Logger app{"app"};
inline constexpr Logger settings{"settings"};
inline constexpr Logger state{"state"};
inline constexpr Logger http{"http"};
inline constexpr Logger plaud{"plaud"};
inline constexpr Logger auth{"auth"};
inline constexpr Logger archive{"archive"};
inline constexpr Logger sync{"sync"};
inline constexpr Logger scribe{"scribe"};
inline constexpr Logger transcribe{"transcribe"};
inline constexpr Logger models{"models"};
inline constexpr Logger speech{"speech"};
inline constexpr Logger record{"record"};

inline constexpr std::array<const Logger*, 13> all{&app,  &settings, &state,      &http,   &plaud,  &auth,  &archive,
                                                   &sync, &scribe,   &transcribe, &models, &speech, &record};

// Replaces where log lines go and returns the previous sink.
std::shared_ptr<LogSink> setSink(std::shared_ptr<LogSink> sink);

}  // namespace Log

}  // namespace ruvel
