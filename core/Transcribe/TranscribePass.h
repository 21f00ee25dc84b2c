#pragma once
// The transcription pass over the archive. The upkeep steps it runs around
// planning work on its working copy of the scan and keep that copy in step
// with what they write: pruneQueue never fails, clearFailures fails with the
// ArchiveError of a manifest it cannot write, backfillSpeakerSamples logs
// its failures and goes on.

#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "Archive/Archive.h"
#include "Transcribe/TranscribePlanner.h"

namespace ruvel {

class TranscribePass {
public:
    using Recordings = std::map<std::string, LocalRecording>;

    // The queue without the recordings that can no longer be transcribed.
    static std::vector<std::string> pruneQueue(const std::vector<std::string>& queue, const Recordings& recordings);
    // Removes the failure records of `ids` (absent: all); records cleared
    // before a failed write stay cleared.
    static void clearFailures(const Archive& archive, Recordings& recordings,
                              const std::optional<std::set<std::string>>& ids);
    // Speaker samples for current transcripts that never recorded any.
    static void backfillSpeakerSamples(const Archive& archive, Recordings& recordings,
                                       const std::vector<TranscribeAction>& plan, std::stop_token stop = {});
};

}  // namespace ruvel
