#pragma once
// One edit of the user to an archived recording, and the editor's error,
// whose description is the message shown and logged. Plain values.

#include <string>
#include <string_view>
#include <variant>

#include "Base/Error.h"
#include "Transcript/Transcript.h"

namespace ruvel {

struct RecordingChange {
    // The title as typed; a blank one removes the user's title.
    struct Title {
        std::string text;
        bool operator==(const Title&) const = default;
    };
    // A name for one numbered speaker in this recording only; one that
    // cleans to nothing removes it.
    struct SpeakerName {
        std::string speakerID;
        std::string name;
        bool operator==(const SpeakerName&) const = default;
    };
    // The new text of the display turn with exactly these base turns.
    struct TurnText {
        Transcript::BaseTurnRange turn;
        std::string text;
        bool operator==(const TurnText&) const = default;
    };

    std::variant<Title, SpeakerName, TurnText> value;

    static RecordingChange title(std::string text) { return {Title{std::move(text)}}; }
    static RecordingChange speakerName(std::string speakerID, std::string name) {
        return {SpeakerName{std::move(speakerID), std::move(name)}};
    }
    static RecordingChange turnText(Transcript::BaseTurnRange turn, std::string text) {
        return {TurnText{turn, std::move(text)}};
    }

    // "title", "speaker name" or "turn text", for log lines.
    std::string_view kind() const;
    // Not blank once white space is trimmed from both ends.
    static bool canSave(std::string_view turnText);

    bool operator==(const RecordingChange&) const = default;
};

class RecordingEditError : public ErrorOf<RecordingEditError> {
public:
    enum class Kind {
        cannotWrite,
        notFound,
        noTranscript,
        unreadable,
        invalidTitle,
        unknownSpeaker,
        unknownTurn,
        blankText
    };

    // `target` is "the folder name", "the manifest", "the corrections" or "transcript.md".
    static RecordingEditError cannotWrite(std::string target) { return {Kind::cannotWrite, std::move(target)}; }
    static RecordingEditError notFound() { return {Kind::notFound, {}}; }
    static RecordingEditError noTranscript() { return {Kind::noTranscript, {}}; }
    static RecordingEditError unreadable() { return {Kind::unreadable, {}}; }
    static RecordingEditError invalidTitle() { return {Kind::invalidTitle, {}}; }
    static RecordingEditError unknownSpeaker() { return {Kind::unknownSpeaker, {}}; }
    static RecordingEditError unknownTurn() { return {Kind::unknownTurn, {}}; }
    static RecordingEditError blankText() { return {Kind::blankText, {}}; }

    Kind kind() const { return kind_; }
    const std::string& target() const { return target_; }

    bool operator==(const RecordingEditError& other) const { return kind_ == other.kind_ && target_ == other.target_; }

private:
    RecordingEditError(Kind kind, std::string target) : kind_(kind), target_(std::move(target)) {
        setDescription(describe());
    }
    std::string describe() const;

    Kind kind_;
    std::string target_;
};

}  // namespace ruvel
