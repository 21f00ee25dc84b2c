#pragma once
// The kinds of jobs the coordinator runs, each stored as its case name, and
// who started a job.

#include <string_view>

#include "Base/EnumTable.h"

namespace ruvel {

enum class JobKind {
    sync,
    fullCheck,
    transcription,
    retryFailed,
    retranscribe,
    renderTranscripts,
    unqueue,
    editRecording,
    deleteRecordings,
    regenerateSummary,
    beginRecording,
    finishRecording,
    login,
    logout,
    saveModelKey,
    removeModelKey,
};

inline constexpr EnumTable jobKindTable{std::array{
    std::pair{JobKind::sync, std::string_view("sync")},
    std::pair{JobKind::fullCheck, std::string_view("fullCheck")},
    std::pair{JobKind::transcription, std::string_view("transcription")},
    std::pair{JobKind::retryFailed, std::string_view("retryFailed")},
    std::pair{JobKind::retranscribe, std::string_view("retranscribe")},
    std::pair{JobKind::renderTranscripts, std::string_view("renderTranscripts")},
    std::pair{JobKind::unqueue, std::string_view("unqueue")},
    std::pair{JobKind::editRecording, std::string_view("editRecording")},
    std::pair{JobKind::deleteRecordings, std::string_view("deleteRecordings")},
    std::pair{JobKind::regenerateSummary, std::string_view("regenerateSummary")},
    std::pair{JobKind::beginRecording, std::string_view("beginRecording")},
    std::pair{JobKind::finishRecording, std::string_view("finishRecording")},
    std::pair{JobKind::login, std::string_view("login")},
    std::pair{JobKind::logout, std::string_view("logout")},
    std::pair{JobKind::saveModelKey, std::string_view("saveModelKey")},
    std::pair{JobKind::removeModelKey, std::string_view("removeModelKey")},
}};

// Jobs the old background agent holds back while it is installed: all but the
// account and key jobs.
constexpr bool heldByLegacyAgent(JobKind kind) { return kind < JobKind::login; }

// Who started a job; only the scheduled sync is `background`.
enum class JobOrigin { user, background };

inline constexpr EnumTable jobOriginTable{std::array{
    std::pair{JobOrigin::user, std::string_view("user")},
    std::pair{JobOrigin::background, std::string_view("background")},
}};

}  // namespace ruvel
