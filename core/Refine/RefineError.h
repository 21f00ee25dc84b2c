#pragma once
// The failures of refining one recording: the language model or its answer
// failed (model), or a local file could not be read or written (io); and the
// stop asked for between two cleanup chunks. Each tells the class, code,
// status and request id the processing pass records and the line it shows.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Base/Error.h"
#include "Models/ModelError.h"

namespace ruvel {

class RefineError : public ErrorOf<RefineError> {
public:
    struct IO {
        std::string text;
        bool operator==(const IO&) const = default;
    };
    using Case = std::variant<ModelError, IO>;

    static RefineError model(ModelError error) { return RefineError(Case(std::move(error))); }
    static RefineError io(std::string text) { return RefineError(Case(IO{std::move(text)})); }

    const Case& value() const { return value_; }
    // The model error of the model case; null for io.
    const ModelError* modelError() const { return std::get_if<ModelError>(&value_); }

    // io failures are transient.
    ModelError::Class errorClass() const;
    // The model error's code, "io_error" for io.
    std::string code() const;
    std::optional<int> status() const;
    std::optional<std::string> requestID() const;

    std::shared_ptr<const Error> underlying() const override;

    bool operator==(const RefineError& other) const { return value_ == other.value_; }

private:
    explicit RefineError(Case value);
    Case value_;
};

// A stop was asked for between two cleanup chunks; nothing was written.
class RefineStopped : public ErrorOf<RefineStopped> {
public:
    RefineStopped() : ErrorOf("stopped between cleanup chunks") {}
    bool operator==(const RefineStopped&) const { return true; }
};

// The counts of one cleanup, for its log line.
struct CleanupStats {
    std::int64_t turns = 0;  // distinct turns sent
    std::int64_t chunks = 0;
    std::int64_t charactersBefore = 0;
    std::int64_t charactersAfter = 0;
    std::int64_t requests = 0;  // repeats included

    bool operator==(const CleanupStats&) const = default;
};

}  // namespace ruvel
