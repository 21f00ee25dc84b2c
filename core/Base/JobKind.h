#pragma once
// The kinds of jobs the coordinator runs, each stored as its case name.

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

}  // namespace ruvel
