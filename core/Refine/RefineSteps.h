#pragma once
// The model side of refining one recording: the cleanup exchange, chunk by
// chunk with one identical repeat for an answer that fails its checks, and
// the summary request with one repeat for an unusable answer. Reads and
// writes no file. Fails with the client's ModelError, the invalid-answer or
// too-long ModelError, RefineStopped (cleanup, between chunks) or Cancelled.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <utility>

#include "Base/JobProgress.h"
#include "Models/ModelChoice.h"
#include "Models/ModelClient.h"
#include "Refine/RefineError.h"
#include "Refine/SummaryAnswer.h"
#include "Scribe/TranscriptResponse.h"
#include "Transcript/CleanedTranscript.h"

namespace ruvel::RefineSteps {

// The longest text, in characters, sent for a summary; longer is refused, never cut.
inline constexpr std::size_t maxSummaryInput = 300000;

// Chunks done and chunks in all; called once with (0, total) before the first chunk.
using ChunkProgress = std::function<void(int done, int total)>;

// The model's own limit when it is below the highest cap ever asked for.
std::int64_t maxOutputTokens(std::optional<std::int64_t> modelLimit);

std::pair<CleanedTranscript, CleanupStats> cleanup(const TranscriptResponse& transcript, std::string_view rawSHA256,
                                                   std::optional<std::string_view> language, const ModelChoice& model,
                                                   const ModelClient& client, std::int64_t maxOutputTokens,
                                                   const StopRequest& stopRequest, const ChunkProgress& onChunk,
                                                   std::stop_token stop);

SummaryAnswer summarize(std::string_view text, std::optional<std::string_view> language, const ModelChoice& model,
                        const ModelClient& client, std::int64_t maxOutputTokens, std::stop_token stop);

}  // namespace ruvel::RefineSteps
