/*
 * Turns a job's progress into the headline, detail and bar fraction of a ProgressText. `of` has
 * `counting` build all three from the current step, then swaps in the stop notice, so the headline
 * and the bar go on moving while a stop is pending. `active` gives a shorter text for a single row
 * and takes its verb from the same table as the headline, so the two agree.
 */
#include "Status/ProgressText.h"

#include <algorithm>
#include <cstdint>

#include "Status/MenuSummary.h"

namespace ruvel {

namespace {

constexpr std::string_view ellipsis = "…";

// The kind matters only while downloading, where a full check reads as "Checking". A phase outside
// the enumerators gives an empty verb.
std::string_view verb(JobPhase phase, JobKind kind) {
    switch (phase) {
    case JobPhase::downloading: return kind == JobKind::fullCheck ? "Checking" : "Downloading";
    case JobPhase::transcribing: return "Transcribing";
    case JobPhase::cleaningUp: return "Cleaning up";
    case JobPhase::summarising: return "Summarising";
    case JobPhase::namingFolders: return "Naming folders";
    }
    return {};
}

// The job's name without its final "…".
std::string baseName(JobKind kind) {
    std::string_view name = MenuSummary::name(kind);
    // The size is in bytes, so the whole multi-byte character goes; a name without it stays as it
    // is.
    if (name.ends_with(ellipsis)) name.remove_suffix(ellipsis.size());
    return std::string(name);
}

// "<shown> of <total>", never above the total. The counts come widened, so adding one never overflows.
std::string ofTotal(std::int64_t shown, std::int64_t total) {
    return std::to_string(std::min(total, shown)) + " of " + std::to_string(total);
}

ProgressText counting(const JobProgress& progress) {
    // Without a step there is nothing to count: the job's name keeps its "…" and the bar is
    // indeterminate.
    if (!progress.step) return {std::string(MenuSummary::name(progress.kind)), std::nullopt, std::nullopt};
    const PassProgress& step = *progress.step;
    const std::string stepVerb(verb(step.phase, progress.kind));
    const std::int64_t total = step.total;
    const std::int64_t done = step.done;
    // Also keeps a zero total away from the division below.
    if (total <= 0) return {stepVerb, baseName(progress.kind), std::nullopt};

    // The recording in hand is the one after those done: with 2 of 5 done the headline says "3 of
    // 5", the detail "2 of 5 done". With 5 of 5 done both stay at 5.
    std::string headline = stepVerb + " " + ofTotal(done + 1, total);
    // The part belongs to the recording in hand, so it counts only with one.
    const std::optional<PassProgress::Part> part = step.recordingID ? step.part : std::nullopt;
    // A recording in one part gets no part count here, though its part still moves the fraction
    // below.
    if (part && part->total >= 2) headline += " (part " + ofTotal(std::int64_t(part->done) + 1, part->total) + ")";
    const std::string detail = baseName(progress.kind) + " · " + ofTotal(done, total) + " done";
    double fraction = double(std::min(total, done));
    // The parts done add a share of one recording: 1 of 4 done and part 1 of 2 done give (1 + 0.5)
    // / 4 = 0.375.
    if (part && part->total > 0) fraction += double(std::min(part->total, part->done)) / double(part->total);
    // With every recording done and a part still reported, the sum passes the total; the clamp
    // keeps the bar at 1.
    fraction = std::clamp(fraction / double(total), 0.0, 1.0);
    return {headline, detail, fraction};
}

}  // namespace

ProgressText ProgressText::of(const JobProgress& progress) {
    ProgressText text = counting(progress);
    if (progress.stopping) text.detail = std::string(stopping);
    return text;
}

std::string ProgressText::active(JobPhase phase, JobKind kind) {
    return std::string(verb(phase, kind)) + std::string(ellipsis);
}

}  // namespace ruvel
