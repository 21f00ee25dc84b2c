/*
 * Pins the texts and counts that a RefinePassReport derives from its fields: the one-line summary,
 * the optional reason why the pass is incomplete, and the phase summary. A table of cases changes
 * a fresh report and compares both texts; a second test checks what is carried into the phase
 * summary.
 */
#include <gtest/gtest.h>

#include "Refine/RefinePassReport.h"

namespace ruvel {
namespace {

TEST(RefinePassReport, SummaryLineAndIncomplete) {
    struct Case {
        const char* name;
        std::function<void(RefinePassReport&)> setUp;
        std::string line;
        std::optional<std::string> incomplete;
    };
    const Case cases[] = {
        {"fresh", [](auto&) {}, "Processing: 0 cleaned, 0 summarised, 0 waiting, 0 failed, 0 requests", std::nullopt},
        {"counts and a server not running",
         [](auto& r) {
             r.cleaned = 2;
             r.summarised = 1;
             r.waiting = 3;
             r.requests = 9;
             // A server that is not running adds to the line but does not make the report
             // incomplete.
             r.modelServers[ModelProvider::local] = false;
         },
         "Processing: 2 cleaned, 1 summarised, 3 waiting, 0 failed, 9 requests; local not running", std::nullopt},
        {"a running server says nothing", [](auto& r) { r.modelServers[ModelProvider::local] = true; },
         "Processing: 0 cleaned, 0 summarised, 0 waiting, 0 failed, 0 requests", std::nullopt},
        {"two pauses in provider order",
         [](auto& r) {
             // Set in the reverse of the expected order: the provider decides the order in both
             // texts.
             r.paused[ModelProvider::openai] = Pause::quota;
             r.paused[ModelProvider::anthropic] = Pause::key;
         },
         "Processing: 0 cleaned, 0 summarised, 0 waiting, 0 failed, 0 requests; anthropic paused (key); openai "
         "paused (quota)",
         "paused, Anthropic rejected the API key; paused, the OpenAI balance is used up"},
        {"failed recordings counted apart from failures",
         [](auto& r) {
             r.failedIDs = {"a"};
             // The line counts failedIDs, giving 1, while incomplete counts distinct recordings in
             // failures: three entries for a, b and b give 2.
             r.failures = {{"a", "x"}, {"b", "y"}, {"b", "z"}};
         },
         "Processing: 0 cleaned, 0 summarised, 0 waiting, 1 failed, 0 requests",
         "2 recording(s) failed cleanup or summary"},
        {"cancelled", [](auto& r) { r.cancelled = true; },
         "Processing: 0 cleaned, 0 summarised, 0 waiting, 0 failed, 0 requests; cancelled", std::nullopt},
        {"pause and server of one provider, then a failure",
         [](auto& r) {
             // For one provider the pause is named before the server, and incomplete joins its
             // pause and failure parts with a semicolon.
             r.paused[ModelProvider::local] = Pause::quota;
             r.modelServers[ModelProvider::local] = false;
             r.failures = {{"a", "x"}};
         },
         "Processing: 0 cleaned, 0 summarised, 0 waiting, 0 failed, 0 requests; local paused (quota); local not "
         "running",
         "paused, the Local balance is used up; 1 recording(s) failed cleanup or summary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefinePassReport report;
        c.setUp(report);
        EXPECT_EQ(report.summaryLine(), c.line);
        EXPECT_EQ(report.incomplete(), c.incomplete);
    }
}

TEST(RefinePassReport, PhaseSummaryCountsRecordingsFailedForGood) {
    RefinePassReport report;
    report.cleaned = 4;
    report.summarised = 3;
    report.waiting = 2;
    // One recording has failed for good but two have a failure, so processing_failed is 1 while
    // the incomplete text says 2.
    report.failedIDs = {"a"};
    report.failures = {{"a", "x"}, {"b", "y"}};
    const RefinePhaseSummary summary = report.phaseSummary();
    EXPECT_EQ(summary.counts,
              (std::map<std::string, std::int64_t>{
                  {"cleaned", 4}, {"summarised", 3}, {"processing_failed", 1}, {"processing_waiting", 2}}));
    EXPECT_EQ(summary.failures, report.failures);
    EXPECT_EQ(summary.incomplete, "2 recording(s) failed cleanup or summary");
    // The whole report travels along, so figures left out of the counts, such as requests, are
    // still there.
    EXPECT_EQ(summary.pass, report);
}

}  // namespace
}  // namespace ruvel
