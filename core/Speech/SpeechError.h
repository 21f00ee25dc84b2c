#pragma once
// The one failure of every speech engine: a classified failure (what the
// caller should do, a stable code for the manifest, the provider's status and
// request id, the text to show), or the on-device model missing or not
// loading. The ElevenLabs client's and the model clients' errors convert into
// it one to one; Cancelled is never converted and travels on as it is.

#include <optional>
#include <string>

#include "Base/EnumTable.h"
#include "Base/Error.h"
#include "Models/ModelError.h"
#include "Scribe/ScribeError.h"

namespace ruvel {

// transient: may succeed later; rejected: never for this recording; quota:
// the balance is used up; key: the provider refused the key.
enum class SpeechErrorClass { transient, rejected, quota, key };

// Stored and printed by the case name.
inline constexpr EnumTable speechErrorClassTable{std::array{
    std::pair{SpeechErrorClass::transient, std::string_view("transient")},
    std::pair{SpeechErrorClass::rejected, std::string_view("rejected")},
    std::pair{SpeechErrorClass::quota, std::string_view("quota")},
    std::pair{SpeechErrorClass::key, std::string_view("key")},
}};

struct SpeechFailure {
    SpeechErrorClass errorClass = SpeechErrorClass::transient;
    // "timeout", "network_error", "http_<status>", "local_io_error",
    // "unexpected_response" or the provider's own code.
    std::string code;
    std::optional<int> status;
    std::optional<std::string> requestID;
    std::string description;

    bool operator==(const SpeechFailure&) const = default;
};

class SpeechError : public ErrorOf<SpeechError> {
public:
    using Class = SpeechErrorClass;
    enum class Kind { failed, unavailable, cannotLoad };

    explicit SpeechError(SpeechFailure failure) : kind_(Kind::failed), failure_(std::move(failure)) {
        setDescription(describe());
    }
    static SpeechError unavailable() { return SpeechError(Kind::unavailable); }
    static SpeechError cannotLoad() { return SpeechError(Kind::cannotLoad); }
    // A local file failure: transient, "local_io_error", "i/o error: <text>".
    static SpeechError io(std::string text);

    // The error's class, code, status, request id and text, unchanged.
    explicit SpeechError(const ScribeError& error);
    explicit SpeechError(const ModelError& error);

    Kind kind() const { return kind_; }
    // Present for `failed` only.
    const std::optional<SpeechFailure>& failure() const { return failure_; }

    bool operator==(const SpeechError& other) const { return kind_ == other.kind_ && failure_ == other.failure_; }

private:
    // The failure's description, "the speech model is not downloaded" or
    // "the speech model cannot be loaded".
    std::string describe() const;
    explicit SpeechError(Kind kind) : kind_(kind) { setDescription(describe()); }

    Kind kind_;
    std::optional<SpeechFailure> failure_;
};

// Runs `body`, turning a ScribeError or a ModelError it throws into the
// SpeechError of the same failure. Everything else, Cancelled included,
// passes through unchanged.
template <class Body>
decltype(auto) convertingToSpeechErrors(Body&& body) {
    try {
        return body();
    } catch (const ScribeError& error) {
        throw SpeechError(error);
    } catch (const ModelError& error) {
        throw SpeechError(error);
    }
}

}  // namespace ruvel
