#pragma once
// The editable form behind the settings window: a copy of the settings whose
// plain fields the controls edit in place, the key terms as one text with a
// term per line, and the speech, cleanup and summary choices as a provider
// and a freely typed model id. `applied` turns it back into settings or fails
// with SettingsDraft::Incomplete, whose text the window shows.

#include <optional>
#include <string>

#include "Base/Error.h"
#include "Config/Settings.h"
#include "Models/ModelChoice.h"

namespace ruvel {

struct SettingsDraft {
    struct ModelDraft {
        std::optional<ModelProvider> provider;  // none: the choice None
        std::string model;                      // as typed, untrimmed

        // None gives no provider and an empty model.
        static ModelDraft from(const std::optional<ModelChoice>& choice);
        // The provider with the model trimmed of blanks and line breaks, when
        // both are there; none otherwise.
        std::optional<ModelChoice> choice() const;

        bool operator==(const ModelDraft&) const = default;
    };

    class Incomplete : public ErrorOf<Incomplete> {
    public:
        enum class Kind { speechModel, cleanupModel, summaryModel };

        // "Choose the speech-to-text model", "Choose the cleanup model, or None",
        // "Choose the summary model, or None".
        explicit Incomplete(Kind kind) : ErrorOf(describe(kind)), kind_(kind) {}
        Kind kind() const { return kind_; }
        bool operator==(const Incomplete& other) const { return kind_ == other.kind_; }

    private:
        static std::string describe(Kind kind);

        Kind kind_;
    };

    Settings settings;
    std::string keyterms;  // one term per line
    ModelDraft speech;
    ModelDraft cleanup;
    ModelDraft summary;
    bool loaded = false;  // filled from settings

    // The default settings, not loaded.
    SettingsDraft();
    // Filled from `settings`, loaded.
    explicit SettingsDraft(const Settings& from);

    // What the speech choice becomes when the user picks `provider`: the
    // stored local model for the local engine, the stored model for the
    // stored engine, an empty model otherwise.
    ModelDraft speechDraft(ModelProvider provider) const;
    // The cleanup or summary choice uses the server on this computer.
    bool usesServerOnThisComputer() const;
    // The settings in force with the draft's edits; the fields the window
    // does not edit come from `current`. Neither the draft nor `current` changes.
    Settings applied(const Settings& current) const;

    bool operator==(const SettingsDraft&) const = default;
};

}  // namespace ruvel
