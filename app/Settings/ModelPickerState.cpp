/*
 * Turns the snapshot, the state of a model list and the current selection into plain values that
 * the widgets copy out. The functions keep no state and change nothing they are given, so the same
 * input gives the same view and a caller can derive it anew after every change. pickerView and
 * pickerStatusView read the same list state independently: the first decides the form of the
 * chooser, the second the caption and its button. The small helpers at the top keep the wording
 * and the test for a listed model the same in both the menu and the search list.
 */
#include "Settings/ModelPickerState.h"

#include <algorithm>

#include "Models/ModelCatalog.h"

namespace ruvel {

namespace {

// A name other than the id, shown for the model.
const std::string* distinctName(const ModelInfo& model) {
    // The pointer leads into the model itself, so it is valid only as long as that model; null
    // means that the id is all there is to show.
    return model.name && !model.name->empty() && *model.name != model.id ? &*model.name : nullptr;
}

bool lists(const std::vector<ModelInfo>& models, const std::string& id) {
    return std::any_of(models.begin(), models.end(), [&](const ModelInfo& model) { return model.id == id; });
}

std::string notInList(const std::string& selection) { return selection + " (not in the list)"; }

}  // namespace

bool providerReady(const std::optional<Snapshot>& snapshot, ModelProvider provider) {
    return snapshot && snapshot->modelReady(provider);
}

std::vector<ModelProvider> offeredProviders(ModelCapability capability, const std::optional<ModelProvider>& chosen,
                                            const std::optional<Snapshot>& snapshot) {
    std::vector<ModelProvider> offered;
    for (ModelProvider provider : offering(capability)) {
        // The chosen provider stays on offer even when it is not ready. An empty choice equals no
        // provider, so then only the ready ones remain.
        if (provider == chosen || providerReady(snapshot, provider)) offered.push_back(provider);
    }
    return offered;
}

SettingsDraft::ModelDraft choosingProvider(
    const SettingsDraft::ModelDraft& choice, const std::optional<ModelProvider>& provider,
    const std::function<SettingsDraft::ModelDraft(const std::optional<ModelProvider>&)>& draft) {
    // Picking the same provider again keeps the choice with its model, and draft is not called;
    // two empty providers count as the same.
    return provider == choice.provider ? choice : draft(provider);
}

ModelListState listState(const std::map<ModelListKey, ModelListState>& lists, const ModelListKey& key) {
    const auto found = lists.find(key);
    return found == lists.end() ? ModelListState{ModelListState::Idle{}} : found->second;
}

std::string modelLabel(const ModelInfo& model) {
    const std::string* name = distinctName(model);
    return name ? *name + " (" + model.id + ")" : model.id;
}

std::string selectedLabel(const std::string& selection, const std::vector<ModelInfo>& models) {
    if (selection.empty()) return "Choose a model";
    for (const ModelInfo& model : models) {
        // Unlike modelLabel, this gives the name alone: a model "Alpha" with the id "alpha-1"
        // reads "Alpha" here and "Alpha (alpha-1)" in the menu.
        if (model.id == selection) return model.name && !model.name->empty() ? *model.name : model.id;
    }
    return notInList(selection);
}

PickerView pickerView(const ModelListState& state, bool ready, const std::string& selection) {
    PickerView view;
    // The trailing part depends on readiness and loading, not on the main part: a failed list of a
    // ready provider shows plain text with the reload button beside it.
    if (ready) {
        view.trailing = std::holds_alternative<ModelListState::Loading>(state.value) ? PickerView::Trailing::progress
                                                                                     : PickerView::Trailing::reload;
    }
    const auto* loaded = std::get_if<ModelListState::Loaded>(&state.value);
    if (!loaded) {
        view.text = selection.empty() ? "No model" : selection;
        return view;
    }
    // The limit itself belongs to the search list: 15 models make a menu, 16 a button. The items
    // stay empty for the button.
    if (loaded->models.size() >= searchListFrom) {
        view.main = PickerView::Main::searchButton;
        view.text = selectedLabel(selection, loaded->models);
        return view;
    }
    view.main = PickerView::Main::menu;
    if (selection.empty()) view.items.push_back({"Choose a model", ""});
    for (const ModelInfo& model : loaded->models) view.items.push_back({modelLabel(model), model.id});
    // A selection that the list lacks gets an item of its own at the end, so the menu can still
    // show it: three models and an unlisted selection make four items.
    if (!selection.empty() && !lists(loaded->models, selection))
        view.items.push_back({notInList(selection), selection});
    return view;
}

PickerStatusView pickerStatusView(const std::optional<Snapshot>& snapshot, const ModelListState& state,
                                  ModelProvider provider, const std::string& selection, bool allowsNone) {
    using Tone = PickerStatusView::Tone;
    using Button = PickerStatusView::Button;
    // Has to come before the readiness test, which is false without a snapshot too and would
    // report a missing key.
    if (!snapshot) return {"Reading…", Tone::secondary, Button::none};
    if (!providerReady(snapshot, provider)) return {"No key stored", Tone::danger, Button::addKey};
    if (const auto* loaded = std::get_if<ModelListState::Loaded>(&state.value)) {
        if (selection.empty()) {
            return {allowsNone ? "Choose a model, or None" : "Choose a model", Tone::secondary, Button::none};
        }
        // The default view has no text, which hides the whole caption.
        if (lists(loaded->models, selection)) return {};
        return {"The saved model is not in " + std::string(displayName(provider)) + "'s list", Tone::warning,
                Button::none};
    }
    if (const auto* failed = std::get_if<ModelListState::Failed>(&state.value)) {
        return {failed->message, Tone::danger, Button::tryAgain};
    }
    // Reached by both an idle and a loading list, so the caption reads the same before the request
    // and during it.
    return {"Loading the models…", Tone::secondary, Button::none};
}

std::string searchPlaceholder(std::size_t count) {
    return "Search " + std::to_string(count) + (count == 1 ? " model" : " models");
}

std::optional<std::string> missingSelection(const std::string& selection, const std::vector<ModelInfo>& models) {
    // An empty selection is not a missing one; it gets no note.
    if (selection.empty() || lists(models, selection)) return std::nullopt;
    return notInList(selection);
}

std::vector<std::size_t> searchMatches(const std::vector<ModelInfo>& models, std::string_view query) {
    // A blank query skips the catalog and keeps every position, in the order of the list.
    const bool everything = query.find_first_not_of(" \t") == std::string_view::npos;
    std::vector<std::size_t> matched;
    matched.reserve(models.size());
    for (std::size_t index = 0; index < models.size(); ++index) {
        // The query as typed: the catalog splits it at any white space itself.
        if (everything || ModelCatalog::matches(models[index], query)) matched.push_back(index);
    }
    return matched;
}

SearchRowText searchRowText(const ModelInfo& model) {
    if (const std::string* name = distinctName(model)) return {*name, model.id};
    return {model.id, std::nullopt};
}

}  // namespace ruvel
