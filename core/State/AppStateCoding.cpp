// The exact form of state.json: members in a fixed order, empty sections
// left out, and a reader that is strict about the kinds of values but skips
// processing entries it does not know.

#include "JSON/In.h"
#include "JSON/ObjectWriter.h"
#include "State/AppState.h"

namespace ruvel {

namespace {

// T is deduced from the fallback, so passing false reads a boolean and passing an empty vector of
// strings reads a list. The fallback stands in only when optional yields no value. A value that is
// there goes through decode<T>, so one of the wrong kind is not quietly replaced by the default.
template <class T>
T member(const json::In& in, std::string_view key, T fallback) {
    auto value = in.optional(key);
    return value ? value->decode<T>() : std::move(fallback);
}

}  // namespace

RunFailure RunFailure::decode(const json::In& in) { return {in["id"].string(), in["error"].string()}; }

void RunFailure::encode(json::ObjectWriter& w) const {
    w.field("id", id);
    w.field("error", error);
}

// Members read with in[...] have no fallback here, unlike those read through member() below; only
// "error" may be left out, which is how encode writes a run without one.
RunSummary RunSummary::decode(const json::In& in) {
    RunSummary run;
    run.startedAt = in["started_at"].decode<Timestamp>();
    run.finishedAt = in["finished_at"].decode<Timestamp>();
    run.counts = in["counts"].decode<std::map<std::string, std::int64_t>>();
    run.failures = in["failures"].decode<std::vector<RunFailure>>();
    // Read as an eight-bit number, so the range of the field is 0 to 255.
    run.exitCode = in["exit_code"].integer<std::uint8_t>();
    run.error = in.decodeIfPresent<std::string>("error");
    return run;
}

void RunSummary::encode(json::ObjectWriter& w) const {
    w.field("started_at", startedAt);
    w.field("finished_at", finishedAt);
    w.field("counts", counts);
    w.field("failures", failures);
    w.field("exit_code", exitCode);
    w.field("error", error, json::Absent::omit);
}

BalanceSnapshot BalanceSnapshot::decode(const json::In& in) {
    // The values are positional: hours, checked_at, resets_at must stay in the order of the
    // struct's members.
    return {in["hours"].float64(), in["checked_at"].decode<Timestamp>(), in.decodeIfPresent<Timestamp>("resets_at")};
}

void BalanceSnapshot::encode(json::ObjectWriter& w) const {
    w.field("hours", hours);
    w.field("checked_at", checkedAt);
    w.field("resets_at", resetsAt, json::Absent::null);
}

TranscriptionState TranscriptionState::decode(const json::In& in) {
    TranscriptionState t;
    // encode writes null when nothing is paused, so reading the file back relies on optional
    // giving no value for null. The reason goes through enumeration, not through the lenient
    // fromRaw lookup that ProcessingState uses.
    if (auto paused = in.optional("paused")) t.paused = paused->enumeration(pauseTable);
    t.pausedAt = in.decodeIfPresent<Timestamp>("paused_at");
    t.lastProbeAt = in.decodeIfPresent<Timestamp>("last_probe_at");
    t.pauseAlertShown = member(in, "pause_alert_shown", false);
    t.lowCreditWarned = member(in, "low_credit_warned", false);
    t.failuresAlerted = member(in, "failures_alerted", std::vector<std::string>());
    t.balance = in.decodeIfPresent<BalanceSnapshot>("balance");
    t.retranscribe = member(in, "retranscribe", std::vector<std::string>());
    t.speakerNamesSHA256 = in.decodeIfPresent<std::string>("speaker_names_sha256");
    return t;
}

void TranscriptionState::encode(json::ObjectWriter& w) const {
    // toRaw needs an actual reason, so the empty case is written by hand as null and the member
    // stays in the file.
    if (paused) {
        w.field("paused", pauseTable.toRaw(*paused));
    } else {
        w.null("paused");
    }
    w.field("paused_at", pausedAt, json::Absent::null);
    w.field("last_probe_at", lastProbeAt, json::Absent::null);
    w.field("pause_alert_shown", pauseAlertShown);
    w.field("low_credit_warned", lowCreditWarned);
    w.field("failures_alerted", failuresAlerted);
    w.field("balance", balance, json::Absent::null);
    w.field("retranscribe", retranscribe);
    w.field("speaker_names_sha256", speakerNamesSHA256, json::Absent::omit);
}

// Reads providers and reasons as plain strings first and looks each up afterwards, so one unknown
// name costs only its own entry and not the whole state. Skipped entries are not remembered: the
// next encode writes the section without them.
ProcessingState ProcessingState::decode(const json::In& in) {
    ProcessingState p;
    for (const auto& [key, reason] : member(in, "paused", std::map<std::string, std::string>())) {
        auto provider = modelProviderFromRaw(key);
        auto pause = pauseTable.fromRaw(reason);
        // Both lookups must succeed; a known provider with an unknown reason is left unpaused.
        if (provider && pause) p.paused[*provider] = *pause;
    }
    for (const std::string& raw : member(in, "pause_notified", std::vector<std::string>())) {
        if (auto provider = modelProviderFromRaw(raw)) p.markNotified(*provider);
    }
    return p;
}

void ProcessingState::encode(json::ObjectWriter& w) const {
    // Keyed by raw name, so the entries are sorted by that text and not by the order of the enum.
    std::map<std::string, std::string> rawPaused;
    for (const auto& [provider, reason] : paused) rawPaused.emplace(rawValue(provider), pauseTable.toRaw(reason));
    w.field("paused", rawPaused);
    w.array("pause_notified", [&](json::ArrayWriter& a) {
        for (ModelProvider provider : pauseNotified) a.add(rawValue(provider));
    });
}

AppState AppState::decode(const json::In& in) {
    AppState state;
    state.lastRun = in.decodeIfPresent<RunSummary>("last_run");
    state.authNotificationSent = member(in, "auth_notification_sent", false);
    state.transcription = member(in, "transcription", TranscriptionState());
    state.processing = member(in, "processing", ProcessingState());
    state.deleted = member(in, "deleted", std::map<std::string, Timestamp>());
    return state;
}

void AppState::encode(json::ObjectWriter& w) const {
    w.field("last_run", lastRun, json::Absent::null);
    w.field("auth_notification_sent", authNotificationSent);
    w.field("transcription", transcription);
    // Left out only when empty; decode then gets the same empty section back from the default
    // passed to member(), so nothing is lost.
    if (!processing.isEmpty()) w.field("processing", processing);
    if (!deleted.empty()) w.field("deleted", deleted);
}

}  // namespace ruvel
