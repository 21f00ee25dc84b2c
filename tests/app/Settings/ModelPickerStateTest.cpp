/*
 * Tables of cases pin down what a model picker shows for a given snapshot, list state and
 * selection: the providers offered, the labels, the main control, the status line and the search
 * results. The functions under test take values and return values, so no widget, executor or event
 * loop is needed. Small helpers build the models, list states and snapshots that the tables
 * combine. Texts are compared exactly, so a change of wording in the picker has to be made here as
 * well.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Settings/ModelPickerState.h"

namespace ruvel {
namespace {

using P = ModelProvider;
using Main = PickerView::Main;
using Trailing = PickerView::Trailing;
using Tone = PickerStatusView::Tone;
using Button = PickerStatusView::Button;

// Leaving the name out gives nullopt, which is a different input from an empty name; the label
// test covers both.
ModelInfo model(std::string id, std::optional<std::string> name = std::nullopt) {
    return {std::move(id), std::move(name), std::nullopt, std::nullopt};
}

// The ids count from zero, so numbered(16) holds m0 to m15, and "m3" is in the list while "gone"
// is not.
std::vector<ModelInfo> numbered(int count) {
    std::vector<ModelInfo> made;
    for (int index = 0; index < count; ++index) made.push_back(model("m" + std::to_string(index)));
    return made;
}

ModelListState loaded(std::vector<ModelInfo> models) { return {ModelListState::Loaded{std::move(models)}}; }
const ModelListState idle{ModelListState::Idle{}};
const ModelListState loading{ModelListState::Loading{}};

// A snapshot in which the providers named have their key in a file.
Snapshot keys(std::vector<P> stored) {
    // An empty argument gives a snapshot that has arrived and holds no keys. That is not the same
    // as nullopt, which stands for no snapshot yet, and the tests expect different results for the
    // two.
    Snapshot snapshot;
    for (P provider : stored) snapshot.modelKeys[provider] = KeyPresence::file;
    return snapshot;
}

TEST(ModelPickerState, ProvidersOfferedAreTheReadyOnesAndTheChosenOne) {
    struct Case {
        const char* name;
        ModelCapability capability;
        std::optional<P> chosen;
        std::optional<Snapshot> snapshot;
        std::vector<P> offered;
    };
    // The chosen provider stays on offer even when it is not ready: Anthropic is listed although
    // only OpenRouter has a key. Local needs no key, but it too is missing until there is a
    // snapshot. In the last case the chosen one is not simply put first or last by this table; the
    // whole order is compared.
    const Case cases[] = {
        {"before the snapshot", ModelCapability::text, P::openai, std::nullopt, {P::openai}},
        {"before the snapshot, None", ModelCapability::text, std::nullopt, std::nullopt, {}},
        {"only local is ready", ModelCapability::text, std::nullopt, keys({}), {P::local}},
        {"a stored key",
         ModelCapability::text,
         P::anthropic,
         keys({P::openrouter}),
         {P::anthropic, P::openrouter, P::local}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(offeredProviders(c.capability, c.chosen, c.snapshot), c.offered) << c.name;
    }
    // Needing no key does not make the local provider ready before the first snapshot.
    EXPECT_FALSE(providerReady(std::nullopt, P::local));
}

TEST(ModelPickerState, TheSameProviderKeepsTheModelAndAnotherGetsTheDraft) {
    const SettingsDraft::ModelDraft choice{P::openai, "gpt-4o"};
    // The callback supplies the draft for a newly picked provider. It returns an empty model, so a
    // result that still says "gpt-4o" shows that the callback's draft was not used.
    const auto draft = [](const std::optional<P>& provider) { return SettingsDraft::ModelDraft{provider, ""}; };
    EXPECT_EQ(choosingProvider(choice, P::openai, draft), choice);
    EXPECT_EQ(choosingProvider(choice, P::anthropic, draft), (SettingsDraft::ModelDraft{P::anthropic, ""}));
    EXPECT_EQ(choosingProvider(choice, std::nullopt, draft), (SettingsDraft::ModelDraft{std::nullopt, ""}));
}

TEST(ModelPickerState, LabelsShowANameOnlyWhenItSaysMore) {
    struct Case {
        ModelInfo model;
        std::string label, selected;
        SearchRowText row;
    };
    // A name that is absent, empty or equal to the id adds nothing, so the id stands alone and the
    // search row has no second line. With "GPT-4o" for "gpt-4o" the comparison is case sensitive:
    // the menu label carries both, while the selected label carries just the name.
    const Case cases[] = {
        {model("gpt-4o"), "gpt-4o", "gpt-4o", {"gpt-4o", std::nullopt}},
        {model("gpt-4o", ""), "gpt-4o", "gpt-4o", {"gpt-4o", std::nullopt}},
        {model("gpt-4o", "gpt-4o"), "gpt-4o", "gpt-4o", {"gpt-4o", std::nullopt}},
        {model("gpt-4o", "GPT-4o"), "GPT-4o (gpt-4o)", "GPT-4o", {"GPT-4o", "gpt-4o"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modelLabel(c.model), c.label);
        // Another model comes first in the list, so a lookup that took the first entry instead of
        // matching the id would fail.
        EXPECT_EQ(selectedLabel(c.model.id, {model("other"), c.model}), c.selected);
        EXPECT_EQ(searchRowText(c.model), c.row);
    }
    // An empty selection is an invitation to choose, while an id that the list lacks is still
    // shown, marked as missing, so that the saved value is not lost from view.
    EXPECT_EQ(selectedLabel("", numbered(20)), "Choose a model");
    EXPECT_EQ(selectedLabel("gone", numbered(20)), "gone (not in the list)");
}

TEST(ModelPickerState, PickerShowsAMenuASearchButtonOrPlainText) {
    EXPECT_EQ(pickerView(loaded(numbered(15)), true, "m3").main, Main::menu);
    // Fifteen models are the most a menu holds; the sixteenth turns it into a search button.
    const PickerView sixteen = pickerView(loaded(numbered(16)), true, "m3");
    EXPECT_EQ(sixteen.main, Main::searchButton);
    EXPECT_EQ(sixteen.text, "m3");
    EXPECT_EQ(pickerView(loaded(numbered(16)), true, "gone").text, "gone (not in the list)");

    // The menu always has an entry for the current selection, even over an empty list: the prompt
    // with an empty id when nothing is chosen, or the missing model under its own id. Real models
    // follow that entry, which shifts their positions by one.
    EXPECT_EQ(pickerView(loaded({}), true, "").items, (std::vector<MenuItem>{{"Choose a model", ""}}));
    EXPECT_EQ(pickerView(loaded({}), true, "old").items, (std::vector<MenuItem>{{"old (not in the list)", "old"}}));
    EXPECT_EQ(pickerView(loaded({model("a", "Alpha"), model("b")}), true, "").items,
              (std::vector<MenuItem>{{"Choose a model", ""}, {"Alpha (a)", "a"}, {"b", "b"}}));

    struct Case {
        const char* name;
        ModelListState state;
        bool ready;
        std::string selection;
        PickerView view;
    };
    // Without a loaded list there is nothing to check the selection against, so "m1" appears bare,
    // with no remark about the list, and an empty selection reads "No model". Reload is offered
    // after a failure or before a start, but not while loading, and not when the provider is not
    // ready, even though the state is idle in both idle cases.
    const Case cases[] = {
        {"loading", loading, true, "m1", {Main::plainText, {}, "m1", Trailing::progress}},
        {"failed",
         {ModelListState::Failed{"Could not load the models"}},
         true,
         "",
         {Main::plainText, {}, "No model", Trailing::reload}},
        {"idle", idle, true, "", {Main::plainText, {}, "No model", Trailing::reload}},
        {"not ready", idle, false, "m1", {Main::plainText, {}, "m1", Trailing::none}},
    };
    for (const Case& c : cases) EXPECT_EQ(pickerView(c.state, c.ready, c.selection), c.view) << c.name;
}

TEST(ModelPickerState, StatusSaysWhatStandsBetweenTheUserAndAModel) {
    const std::optional<Snapshot> ready = keys({P::openai});
    struct Case {
        const char* name;
        std::optional<Snapshot> snapshot;
        ModelListState state;
        P provider;
        std::string selection;
        bool allowsNone;
        PickerStatusView view;
    };
    // The cases follow an order of precedence. A missing snapshot wins over everything, even for
    // the local provider; then a missing key; then the state of the list; and the selection
    // matters once a list is loaded. An idle list of a ready provider reads as loading. A
    // selection found in the list gives the default view, which says nothing.
    const Case cases[] = {
        {"before the first snapshot",
         std::nullopt,
         idle,
         P::openai,
         "",
         true,
         {"Reading…", Tone::secondary, Button::none}},
        {"before the first snapshot, local",
         std::nullopt,
         idle,
         P::local,
         "",
         true,
         {"Reading…", Tone::secondary, Button::none}},
        {"no key", keys({}), idle, P::openai, "", true, {"No key stored", Tone::danger, Button::addKey}},
        {"in the list", ready, loaded({model("gpt")}), P::openai, "gpt", true, {}},
        {"not in the list",
         ready,
         loaded({model("gpt")}),
         P::openai,
         "old",
         true,
         {"The saved model is not in OpenAI's list", Tone::warning, Button::none}},
        {"none chosen, None allowed",
         ready,
         loaded({}),
         P::openai,
         "",
         true,
         {"Choose a model, or None", Tone::secondary, Button::none}},
        {"none chosen", ready, loaded({}), P::openai, "", false, {"Choose a model", Tone::secondary, Button::none}},
        {"failed",
         ready,
         {ModelListState::Failed{"The server is not running"}},
         P::local,
         "",
         true,
         {"The server is not running", Tone::danger, Button::tryAgain}},
        {"loading", ready, loading, P::openai, "gpt", true, {"Loading the models…", Tone::secondary, Button::none}},
        {"not started", ready, idle, P::openai, "gpt", true, {"Loading the models…", Tone::secondary, Button::none}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pickerStatusView(c.snapshot, c.state, c.provider, c.selection, c.allowsNone), c.view) << c.name;
    }
}

TEST(ModelPickerState, SearchMatchesEveryWordInTheIdOrName) {
    const std::vector<ModelInfo> models{model("openai/gpt-4o-mini", "GPT-4o Mini"), model("anthropic/claude", "Claude"),
                                        model("openai/gpt-4o"), model("x/y", "Mini Helper")};
    struct Case {
        const char* query;
        std::vector<std::size_t> matched;
    };
    // Words are split at whitespace, compared without regard to case and may come in any order,
    // but all must be found. "MINI gpt" keeps index 0 alone: index 2 lacks "mini" and index 3
    // lacks "gpt". A blank query keeps the whole list. The results are positions in the original
    // list, not copies of models.
    const Case cases[] = {
        {"", {0, 1, 2, 3}}, {"  \t ", {0, 1, 2, 3}}, {"MINI gpt", {0}},    {"gpt mini", {0}},
        {"helper", {3}},    {" claude ", {1}},       {"nothing here", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(searchMatches(models, c.query), c.matched) << c.query;
    // One is the only count with a singular noun; zero takes the plural.
    for (const auto& [count, placeholder] :
         {std::pair<std::size_t, const char*>{0, "Search 0 models"}, {1, "Search 1 model"}, {2, "Search 2 models"}}) {
        EXPECT_EQ(searchPlaceholder(count), placeholder);
    }
    EXPECT_EQ(missingSelection("gone", models), "gone (not in the list)");
    EXPECT_EQ(missingSelection("x/y", models), std::nullopt);
    // Having chosen nothing does not count as a missing selection.
    EXPECT_EQ(missingSelection("", models), std::nullopt);
}

}  // namespace
}  // namespace ruvel
