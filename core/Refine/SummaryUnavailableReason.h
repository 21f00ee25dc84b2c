#pragma once
// Why no summary can be asked for now (no key, a paused or stopped provider,
// processing off, no model), with the one-line text the application shows.
// A plain value; nothing here fails.

#include <string>
#include <variant>

#include "Models/ModelProvider.h"
#include "State/AppState.h"

namespace ruvel {

struct SummaryUnavailableReason {
    struct NoKey {
        ModelProvider provider;
        bool operator==(const NoKey&) const = default;
    };
    struct Paused {
        ModelProvider provider;
        Pause pause;
        bool operator==(const Paused&) const = default;
    };
    struct NotRunning {
        ModelProvider provider;
        bool operator==(const NotRunning&) const = default;
    };
    struct ProcessingOff {
        bool operator==(const ProcessingOff&) const = default;
    };
    struct NoModel {
        bool operator==(const NoModel&) const = default;
    };
    std::variant<NoKey, Paused, NotRunning, ProcessingOff, NoModel> value;

    std::string description() const;
    bool operator==(const SummaryUnavailableReason&) const = default;
};

}  // namespace ruvel
