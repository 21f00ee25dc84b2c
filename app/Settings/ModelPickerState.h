#pragma once
// What the model selector, its picker, the search list and the picker's
// status caption show, from the model's snapshot, model lists and the draft's
// choice. Pure. A provider is ready when a snapshot exists and says its model
// access is ready; before the first snapshot none is, and the caption then
// says "Reading…" rather than claim that a key is missing.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Config/SettingsDraft.h"
#include "Models/ModelChoice.h"
#include "Shell/ModelLists.h"
#include "Status/Snapshot.h"

namespace ruvel {

// Lists from this many models on open in the search list instead of a menu.
inline constexpr std::size_t searchListFrom = 16;

bool providerReady(const std::optional<Snapshot>& snapshot, ModelProvider provider);

// The providers offering `capability`, in their fixed order, that are ready or chosen now.
std::vector<ModelProvider> offeredProviders(ModelCapability capability, const std::optional<ModelProvider>& chosen,
                                            const std::optional<Snapshot>& snapshot);

// The choice after the user picks `provider`: the same choice for the provider already chosen.
SettingsDraft::ModelDraft choosingProvider(
    const SettingsDraft::ModelDraft& choice, const std::optional<ModelProvider>& provider,
    const std::function<SettingsDraft::ModelDraft(const std::optional<ModelProvider>&)>& draft);

// An entry missing from the lists is idle.
ModelListState listState(const std::map<ModelListKey, ModelListState>& lists, const ModelListKey& key);

// "<name> (<id>)" for a name that says more than the id, else the id.
std::string modelLabel(const ModelInfo& model);
// The popover button's text: "Choose a model", the chosen model's name (else
// its id), or the selection with " (not in the list)".
std::string selectedLabel(const std::string& selection, const std::vector<ModelInfo>& models);

struct MenuItem {
    std::string text;
    std::string value;

    bool operator==(const MenuItem&) const = default;
};

struct PickerView {
    enum class Main { menu, searchButton, plainText };
    enum class Trailing { none, progress, reload };

    Main main = Main::plainText;
    // The menu's items; the search button's or the plain text's text.
    std::vector<MenuItem> items;
    std::string text;
    Trailing trailing = Trailing::none;

    bool operator==(const PickerView&) const = default;
};

PickerView pickerView(const ModelListState& state, bool ready, const std::string& selection);

struct PickerStatusView {
    enum class Tone { secondary, warning, danger };
    enum class Button { none, addKey, tryAgain };

    // Empty: nothing is shown.
    std::string text;
    Tone tone = Tone::secondary;
    Button button = Button::none;

    bool operator==(const PickerStatusView&) const = default;
};

PickerStatusView pickerStatusView(const std::optional<Snapshot>& snapshot, const ModelListState& state,
                                  ModelProvider provider, const std::string& selection, bool allowsNone);

// The search list's placeholder: "Search 20 models".
std::string searchPlaceholder(std::size_t count);
// The selection with " (not in the list)" when no model has it; none otherwise.
std::optional<std::string> missingSelection(const std::string& selection, const std::vector<ModelInfo>& models);
// The positions in `models` that the query matches, in order; a query of
// only spaces and tabs matches every model.
std::vector<std::size_t> searchMatches(const std::vector<ModelInfo>& models, std::string_view query);

struct SearchRowText {
    std::string title;
    // The id, under a title that is the name.
    std::optional<std::string> subtitle;

    bool operator==(const SearchRowText&) const = default;
};

SearchRowText searchRowText(const ModelInfo& model);

}  // namespace ruvel
