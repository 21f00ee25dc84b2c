#include "Transcribe/TranscribeNotices.h"

#include <algorithm>

namespace ruvel {

namespace {

bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

std::vector<NotificationKind> TranscribeNotices::events(TranscriptionState& state, const TranscribePassReport& report,
                                                        double lowCreditHours) {
    std::vector<NotificationKind> notices;
    if (report.provider) {
        if (*report.provider == ModelProvider::elevenlabs && state.balance) {
            // A comparison with NaN is false: such a balance clears the warning.
            if (lowCreditHours > state.balance->hours) {
                if (!state.lowCreditWarned) {
                    state.lowCreditWarned = true;
                    notices.push_back({NotificationKind::BalanceLow{state.balance->hours}});
                }
            } else {
                state.lowCreditWarned = false;
            }
        }
        if (!state.pauseAlertShown && state.paused) {
            state.pauseAlertShown = true;
            if (*state.paused == Pause::key) {
                notices.push_back({NotificationKind::PausedKey{*report.provider}});
            } else {
                notices.push_back({NotificationKind::PausedQuota{*report.provider, report.waiting}});
            }
        }
    }

    std::vector<std::string> stillFailed;
    for (const auto& id : state.failuresAlerted) {
        if (contains(report.failedIDs, id)) stillFailed.push_back(id);
    }
    state.failuresAlerted = std::move(stillFailed);
    std::vector<std::string> fresh;
    for (const auto& id : report.failedIDs) {
        if (!contains(state.failuresAlerted, id) && !contains(fresh, id)) fresh.push_back(id);
    }
    if (!fresh.empty()) {
        notices.push_back({NotificationKind::Failed{static_cast<long long>(fresh.size())}});
        state.failuresAlerted.insert(state.failuresAlerted.end(), fresh.begin(), fresh.end());
    }
    return notices;
}

}  // namespace ruvel
