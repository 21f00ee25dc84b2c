/*
 * Builds the text shown for a reason by testing the alternatives one by one.
 */
#include "Refine/SummaryUnavailableReason.h"

namespace ruvel {

std::string SummaryUnavailableReason::description() const {
    if (const auto* noKey = std::get_if<NoKey>(&value)) {
        return "No " + std::string(displayName(noKey->provider)) + " API key is stored";
    }
    if (const auto* paused = std::get_if<Paused>(&value)) {
        const std::string provider(displayName(paused->provider));
        // Any pause other than `quota` is described as a rejected key.
        if (paused->pause == Pause::quota) return "Paused: the " + provider + " balance is used up";
        return "Paused: " + provider + " rejected the API key";
    }
    if (std::holds_alternative<NotRunning>(value)) return "The local model server is not running";
    if (std::holds_alternative<ProcessingOff>(value)) return "Processing is turned off in Settings";
    // Reached for `NoModel`; a newly added alternative would also get this text unless tested
    // above.
    return "No summary model is chosen in Settings";
}

}  // namespace ruvel
