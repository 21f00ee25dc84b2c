#pragma once
// Which form the recording section of the panel takes: the start controls,
// a row while a start is under way, or the bar of a running recording.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Record/RecordingText.h"

namespace ruvel {

struct RecordingControls {
    struct Start {
        bool enabled = false;
        bool operator==(const Start&) const = default;
    };
    struct Starting {
        std::string text;
        bool operator==(const Starting&) const = default;
    };
    struct Bar {
        RecordingText text;
        bool operator==(const Bar&) const = default;
    };
    std::variant<Start, Starting, Bar> value;

    static constexpr std::string_view startingText = "Starting the recording\u2026";

    // A running recording's text wins over a start under way.
    static RecordingControls of(const std::optional<RecordingText>& text, bool isStarting, bool available);

    bool operator==(const RecordingControls&) const = default;
};

}  // namespace ruvel
