#pragma once
// Why a recording's page cannot show it: the recording has left the archive
// (the page closes), or it has no transcript, or its transcript (or the
// archive) cannot be read (the page shows the message in its place).

#include "Base/Error.h"

namespace ruvel {

class RecordingDetailError : public ErrorOf<RecordingDetailError> {
public:
    enum class Kind { notFound, noTranscript, unreadable };

    static RecordingDetailError notFound() { return RecordingDetailError(Kind::notFound); }
    static RecordingDetailError noTranscript() { return RecordingDetailError(Kind::noTranscript); }
    static RecordingDetailError unreadable() { return RecordingDetailError(Kind::unreadable); }

    Kind kind() const { return kind_; }
    // The recording is gone: the page closes instead of showing the message.
    bool closesTheDetail() const { return kind_ == Kind::notFound; }

    bool operator==(const RecordingDetailError& other) const { return kind_ == other.kind_; }

private:
    explicit RecordingDetailError(Kind kind) : ErrorOf(describe(kind)), kind_(kind) {}
    static const char* describe(Kind kind);

    Kind kind_;
};

}  // namespace ruvel
