#pragma once
// The refusals of a transcription pass or a transcribe-again request: named
// recordings missing from the archive, recordings without audio on disk, or
// no recording named at all.

#include <string>
#include <vector>

#include "Base/Error.h"

namespace ruvel {

// The identifiers joined with ", ", as the refusals and log lines list them.
std::string joinedIDs(const std::vector<std::string>& ids);

class TranscribeError : public ErrorOf<TranscribeError> {
public:
    enum class Kind { unknownIDs, withoutAudio, noRecordingChosen };

    static TranscribeError unknownIDs(std::vector<std::string> ids) { return {Kind::unknownIDs, std::move(ids)}; }
    static TranscribeError withoutAudio(std::vector<std::string> ids) { return {Kind::withoutAudio, std::move(ids)}; }
    static TranscribeError noRecordingChosen() { return {Kind::noRecordingChosen, {}}; }

    Kind kind() const { return kind_; }
    const std::vector<std::string>& ids() const { return ids_; }

    bool operator==(const TranscribeError& other) const { return kind_ == other.kind_ && ids_ == other.ids_; }

private:
    TranscribeError(Kind kind, std::vector<std::string> ids)
        : ErrorOf(describe(kind, ids)), kind_(kind), ids_(std::move(ids)) {}
    static std::string describe(Kind kind, const std::vector<std::string>& ids);

    Kind kind_;
    std::vector<std::string> ids_;
};

}  // namespace ruvel
