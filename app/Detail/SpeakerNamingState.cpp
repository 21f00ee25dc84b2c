/*
 * Turns a speaker and the moment's conditions into plain values that the chip and the popover
 * draw. Nothing is stored: callers ask again whenever the popover opens or closes, a job moves or
 * a naming fails.
 */
#include "Detail/SpeakerNamingState.h"

#include "Status/DetailText.h"

namespace ruvel {

SpeakerChipState speakerChipState(const LocalRecordingDetail::Speaker& speaker, bool naming) {
    return {speaker.label, speaker.name ? Tint::text : Tint::secondaryText, naming ? Tint::accent : Tint::border};
}

std::string nameHelp(const std::string& label, bool elided) {
    constexpr std::string_view help = "Name this speaker";
    return elided ? label + "\n" + std::string(help) : std::string(help);
}

SpeakerNameState speakerNameState(const LocalRecordingDetail::Speaker& speaker, const std::optional<std::string>& busy,
                                  const std::optional<std::string>& error) {
    // The note and canSave come from this one answer, so they can't disagree about a running job.
    DetailText::SpeakerNaming naming = DetailText::speakerNaming(speaker.scope, busy);
    std::optional<std::string> sample;
    // Only the file's name is shown, without its folders.
    if (speaker.sample) sample = "Show " + speaker.sample->filename().string();
    return {"Name of " + speaker.label, std::string(DetailText::scope(speaker.scope)),
            std::move(naming.note),     error,
            std::move(sample),          naming.canSave};
}

}  // namespace ruvel
