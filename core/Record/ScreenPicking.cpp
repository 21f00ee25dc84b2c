/*
 * Runs one pick as a coroutine, turning the picker's callback into a value it can await.
 */
#include "Record/ScreenPicking.h"

#include <utility>
#include <variant>

#include "Base/Completion.h"
#include "Base/Log.h"
#include "Base/ScopeExit.h"

namespace ruvel {

Task<std::optional<PickedContent>> ScreenPicking::pick(RecordingMode mode, std::stop_token stop) {
    if (picking_.get()) co_return std::nullopt;
    picking_.set(true);
    // Clears the flag on every way out, also when the wait throws; otherwise each later pick would
    // be turned away.
    ScopeExit done([this] { picking_.set(false); });
    Completion<PickAnswer> answer;
    picker_.pick(mode, std::move(stop), answer.callback());
    PickAnswer picked = co_await answer;
    if (auto* filter = std::get_if<ContentFilter>(&picked)) co_return PickedContent(picker_, std::move(*filter));
    if (const auto* failed = std::get_if<PickFailed>(&picked))
        Log::record.error("picker failed: %{public}ld", failed->code);
    picker_.deactivate(std::nullopt);
    co_return std::nullopt;
}

}  // namespace ruvel
