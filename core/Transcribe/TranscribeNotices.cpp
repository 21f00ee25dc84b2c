/*
 * Compares a finished pass report with the marks kept in the transcription state and returns the
 * notices not yet told. The balance and pause checks need a hosted provider, while the failure
 * check runs for on-device passes too. A check changes its mark in the state as it adds a notice,
 * so a state that is not stored afterwards brings the same notice again.
 */
#include "Transcribe/TranscribeNotices.h"

#include <algorithm>

namespace ruvel::TranscribeNotices {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

std::vector<NotificationKind> events(TranscriptionState& state, const TranscribePassReport& report,
                                     double lowCreditHours) {
    std::vector<NotificationKind> events;
    if (report.provider) {
        if (report.provider == ModelProvider::elevenlabs && state.balance) {
            const double hours = state.balance->hours;
            // The limit itself is not low: with a limit of 2 hours, 2.0 gives no notice and 1.9
            // gives one.
            if (lowCreditHours > hours) {
                if (!state.lowCreditWarned) {
                    state.lowCreditWarned = true;
                    events.push_back({NotificationKind::BalanceLow{hours}});
                }
            } else {
                // Reached again, or not comparable (not a number): the next drop is told anew.
                state.lowCreditWarned = false;
            }
        }
        if (!state.pauseAlertShown && state.paused) {
            state.pauseAlertShown = true;
            if (state.paused == Pause::key) {
                events.push_back({NotificationKind::PausedKey{*report.provider}});
            } else {
                events.push_back({NotificationKind::PausedQuota{*report.provider, report.waiting}});
            }
        }
    }

    // Dropping recordings that are no longer reported as failed lets a later failure of the same
    // recording be told again.
    std::erase_if(state.failuresAlerted, [&](const std::string& id) { return !contains(report.failedIDs, id); });
    std::vector<std::string> fresh;
    for (const std::string& id : report.failedIDs) {
        // With a already told and a, b, b reported, the notice counts 1.
        if (!contains(state.failuresAlerted, id) && !contains(fresh, id)) fresh.push_back(id);
    }
    if (!fresh.empty()) {
        events.push_back({NotificationKind::Failed{static_cast<long long>(fresh.size())}});
        state.failuresAlerted.insert(state.failuresAlerted.end(), fresh.begin(), fresh.end());
    }
    return events;
}

}  // namespace ruvel::TranscribeNotices
