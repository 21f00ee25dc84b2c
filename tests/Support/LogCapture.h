#pragma once
// Routes every log line into memory for the lifetime of the object.

#include <memory>

#include "Base/Log.h"

namespace ruvel::test {

class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<MemoryLogSink>()), previous_(Log::setSink(sink_)) {}
    ~LogCapture() { Log::setSink(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const MemoryLogSink& sink() const { return *sink_; }
    std::vector<std::string> lines(std::string_view category = {}) const { return sink_->lines(category); }

private:
    std::shared_ptr<MemoryLogSink> sink_;
    std::shared_ptr<LogSink> previous_;
};

}  // namespace ruvel::test
