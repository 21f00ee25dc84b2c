#pragma once
// A failure of screen capture, with the stream error code the recorder acts
// on: -3801 when the user declined the capture (the screen permission counts
// as refused), -3815 when the picked content is gone, -3821 for any other
// failure. The sources raise only these; a session maps every code to the
// way a video ends (Record/RecordingEnd.h).

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "Base/Error.h"

namespace ruvel {

class ScreenCaptureError : public ErrorOf<ScreenCaptureError> {
public:
    static constexpr std::int64_t userDeclined = -3801;
    static constexpr std::int64_t sourceGone = -3815;
    static constexpr std::int64_t failed = -3821;

    // `detail` says what failed; it is the description.
    ScreenCaptureError(std::int64_t code, std::string detail) : ErrorOf(std::move(detail)), code_(code) {}
    // Any failure but the two the recorder tells apart.
    static ScreenCaptureError failure(std::string detail) { return {failed, std::move(detail)}; }

    std::int64_t code() const { return code_; }

    bool operator==(const ScreenCaptureError& other) const {
        return code_ == other.code_ && description() == other.description();
    }

private:
    std::int64_t code_;
};

// The stream error code of `error` when it is a screen capture error; none
// for any other error, and for none.
std::optional<std::int64_t> streamErrorCode(const std::exception_ptr& error);

}  // namespace ruvel
