/*
 * Drives a real ModelSelector widget over an application model whose coordinator is a fake. A test
 * puts a provider choice and a snapshot into the model, shows the selector, and plays the
 * coordinator's part with answerList, because list requests are held until they are released. It
 * then checks both directions: what the widgets display, and what a click or pick writes back into
 * the settings draft. The last test skips the coordinator and sets the lists in the model
 * directly.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <optional>
#include <string>
#include <vector>

#include "Settings/ModelSearchList.h"
#include "Settings/ModelSelector.h"
#include "Support/ModelListStates.h"
#include "Support/ModelOverArchive.h"
#include "Support/OutsideTexts.h"

namespace ruvel {
namespace {

using P = ModelProvider;

std::vector<ModelInfo> vendorModels(int count) {
    std::vector<ModelInfo> made;
    for (int index = 0; index < count; ++index) {
        made.push_back({"vendor/model-" + std::to_string(index), "Model " + std::to_string(index), {}, {}});
    }
    return made;
}

// The cleanup selector over the model with the fake coordinator, its model lists held.
class ModelSelectorTest : public test::ModelOverArchive {
protected:
    // Members of this fixture go before those of its base, so the window and the selector in it
    // are destroyed while the base's model still exists.
    QWidget window;
    ModelSelector* selector = nullptr;
    std::size_t listsBefore = 0;

    // The coordinator can be held only after make() has set things up. Holding "models" keeps a
    // list in its loading state until answerList releases it, and the count taken here leaves
    // earlier requests out of listLoads.
    void SetUp() override {
        make();
        seams.coordinator->hold("models");
        listsBefore = seams.log->count("models");
    }

    void choose(SettingsDraft::ModelDraft choice) {
        SettingsDraft draft = model->settingsDraft.get();
        draft.cleanup = std::move(choice);
        model->settingsDraft.set(std::move(draft));
    }
    const SettingsDraft::ModelDraft& chosen() const { return model->settingsDraft.get().cleanup; }
    // Call it once per test, after SetUp, since the window accepts one layout and then owns the
    // selector. A failed ASSERT here leaves this helper, not the test that called it.
    void show() {
        auto* layout = new QVBoxLayout(&window);
        selector = new ModelSelector(*model, &SettingsDraft::cleanup, ModelCapability::text, true);
        layout->addWidget(selector);
        window.resize(640, 120);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // The providers named have their key in a file.
    void snapshotWith(std::vector<P> stored) {
        // Replaces the whole snapshot rather than adding to it, so keys named in an earlier call
        // are gone.
        Snapshot snapshot;
        for (P provider : stored) snapshot.modelKeys[provider] = KeyPresence::file;
        model->snapshot.set(snapshot);
    }
    std::size_t listLoads() const { return seams.log->count("models") - listsBefore; }
    // Waits for a request to be held before releasing it, since there would be nothing to answer
    // otherwise. The release alone is not enough: the second wait lasts until the model has taken
    // the result in. It looks at the first entry of modelLists, and the check for empty keeps
    // begin() from being dereferenced without one.
    void answerList(std::vector<ModelInfo> models) {
        ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() > 0; }));
        ASSERT_TRUE(seams.coordinator->release("models", std::move(models)));
        ASSERT_TRUE(executor.runUntil([&] {
            return seams.coordinator->waiting() == 0 && !model->modelLists.get().empty() &&
                   !std::holds_alternative<ModelListState::Loading>(model->modelLists.get().begin()->second.value);
        }));
    }
    std::vector<QString> providerItems() const {
        std::vector<QString> items;
        for (int index = 0; index < selector->providers().count(); ++index) {
            items.push_back(selector->providers().itemText(index));
        }
        return items;
    }
    void pickProvider(const QString& name) {
        const int index = selector->providers().findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        // Setting the index from code would not emit activated, which Qt reserves for a user's
        // choice, so the signal is emitted directly. This also works for picking the provider that
        // is already chosen.
        Q_EMIT selector->providers().activated(index);
    }
};

TEST_F(ModelSelectorTest, BeforeTheSnapshotOnlyTheChosenProviderShowsAndNothingLoads) {
    model->snapshot.set(std::nullopt);
    choose({P::openai, "gpt-4o"});
    show();
    // Gives a load that was wrongly queued the chance to run, so that the count of zero below
    // means something.
    executor.runPending();
    EXPECT_EQ(providerItems(), (std::vector<QString>{"None", "OpenAI"}));
    EXPECT_EQ(listLoads(), 0u);
    EXPECT_TRUE(selector->picker().reload().isHidden());
    EXPECT_EQ(selector->picker().plainText().text(), "gpt-4o");
    EXPECT_EQ(selector->status().text().text(), "Reading…");
    EXPECT_TRUE(selector->status().addKey().isHidden());

    // Nothing but the snapshot changes here, so its arrival alone has to start the load and add
    // the local provider to the choices.
    snapshotWith({P::openai});
    ASSERT_TRUE(executor.runUntil([&] { return listLoads() == 1; }));
    EXPECT_EQ(providerItems(), (std::vector<QString>{"None", "OpenAI", "Local"}));
    EXPECT_FALSE(selector->picker().progress().isHidden());
    EXPECT_EQ(selector->status().text().text(), "Loading the models…");
    // Fifteen models give the menu, and the sixteen released after the reload give the search
    // button. The saved "gpt-4o" is in neither list, hence the warning.
    answerList(vendorModels(15));
    EXPECT_FALSE(selector->picker().menu().isHidden());
    EXPECT_FALSE(selector->picker().reload().isHidden());
    EXPECT_EQ(selector->status().text().text(), "The saved model is not in OpenAI's list");
    // Lets remaining work finish first, so that a second load set off by the first one's result
    // would be counted.
    settle();
    EXPECT_EQ(listLoads(), 1u) << "one load for the snapshot's arrival";

    QTest::mouseClick(&selector->picker().reload(), Qt::LeftButton);
    ASSERT_TRUE(executor.runUntil([&] { return listLoads() == 2; }));
    answerList(vendorModels(16));
    EXPECT_FALSE(selector->picker().searchButton().isHidden());
    EXPECT_TRUE(selector->picker().menu().isHidden());
}

TEST_F(ModelSelectorTest, ChoosingAProviderKeepsOrEmptiesTheModelAndFillingWritesNothing) {
    snapshotWith({P::openai, P::anthropic});
    choose({P::openai, "gpt-4o"});
    int writes = 0;
    // Counting starts after choose(), so a write seen before the first pick can come only from
    // showing and filling the selector. Filling a combo box changes its index, and that must not
    // be mistaken for a choice.
    const Observation counting = model->settingsDraft.subscribe([&](const SettingsDraft&) { ++writes; });
    show();
    answerList(vendorModels(3));
    EXPECT_EQ(writes, 0) << "showing the lists wrote into the draft";

    // Picking the same provider keeps "gpt-4o" although the loaded list does not contain it; a
    // different provider empties the model.
    pickProvider("OpenAI");
    EXPECT_EQ(chosen(), (SettingsDraft::ModelDraft{P::openai, "gpt-4o"}));
    pickProvider("Anthropic");
    EXPECT_EQ(chosen(), (SettingsDraft::ModelDraft{P::anthropic, ""}));
    answerList(vendorModels(2));
    EXPECT_EQ(selector->picker().menu().itemText(0), "Choose a model");
    EXPECT_EQ(selector->status().text().text(), "Choose a model, or None");

    // Position 0 is the prompt and position 1 is model-0, so position 2 is model-1.
    Q_EMIT selector->picker().menu().activated(2);
    EXPECT_EQ(chosen().model, "vendor/model-1");
    EXPECT_TRUE(selector->status().isHidden());

    pickProvider("None");
    EXPECT_EQ(chosen(), (SettingsDraft::ModelDraft{std::nullopt, ""}));
    EXPECT_TRUE(selector->picker().isHidden());
    EXPECT_TRUE(selector->status().isHidden());
}

TEST_F(ModelSelectorTest, AddTheKeyAsksForTheKeyFieldInSettings) {
    snapshotWith({});
    choose({P::openrouter, "x"});
    show();
    EXPECT_EQ(selector->status().text().text(), "No key stored");
    ASSERT_FALSE(selector->status().addKey().isHidden());
    QTest::mouseClick(&selector->status().addKey(), Qt::LeftButton);
    // The button opens the settings pane and also records which provider's key field is wanted.
    // With no key stored, no list has been requested either.
    EXPECT_EQ(model->keyFieldRequest.get(), P::openrouter);
    EXPECT_EQ(model->pane.get(), MainPane::settings);
    EXPECT_EQ(listLoads(), 0u);
}

TEST_F(ModelSelectorTest, TheSearchListChoosesAModelAndCloses) {
    snapshotWith({P::openrouter});
    choose({P::openrouter, "gone/model"});
    show();
    answerList(vendorModels(20));
    EXPECT_EQ(selector->picker().shown().text, "gone/model (not in the list)");
    QTest::mouseClick(&selector->picker().searchButton(), Qt::LeftButton);
    ASSERT_TRUE(selector->picker().popover().window());
    auto* list = selector->picker().popover().window()->findChild<ModelSearchList*>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->search().placeholderText(), "Search 20 models");
    EXPECT_FALSE(list->missing().isHidden());
    // The saved model is missing from the list, so no row may be marked as the selected one.
    for (int row = 0; row < list->matches().rowCount(); ++row) {
        EXPECT_FALSE(list->matches().data(list->matches().index(row), ModelMatches::selected).toBool());
    }
    // Surrounding spaces and case are ignored. Among the numbers 0 to 19, "12" occurs once, so one
    // row remains.
    QTest::keyClicks(&list->search(), "  12 MODEL ");
    ASSERT_EQ(list->matches().rowCount(), 1);
    // The key is typed after the trailing space and becomes a third word, "x", which no id or name
    // contains.
    QTest::keyClicks(&list->search(), "x");
    EXPECT_EQ(list->matches().rowCount(), 0);
    EXPECT_FALSE(list->empty().isHidden());
    list->search().setText("model 12");
    ASSERT_EQ(list->matches().rowCount(), 1);
    const QRect row = list->view().visualRect(list->matches().index(0));
    QTest::mouseClick(list->view().viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(chosen().model, "vendor/model-12");
    EXPECT_FALSE(selector->picker().popover().shown.get());

    // The chosen row again: the same id, and the popover closes.
    QTest::mouseClick(&selector->picker().searchButton(), Qt::LeftButton);
    ASSERT_TRUE(selector->picker().popover().window());
    // The list is looked up afresh in the reopened popover instead of reusing the pointer from the
    // first opening.
    list = selector->picker().popover().window()->findChild<ModelSearchList*>();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->missing().isHidden());
    // With no search text the rows follow the loaded list, so row 12 is model-12.
    const QModelIndex chosenRow = list->matches().index(12);
    EXPECT_TRUE(list->matches().data(chosenRow, ModelMatches::selected).toBool());
    // The row may lie below the visible part of the view, where a click at its rectangle would
    // miss it, so it is scrolled in first.
    list->view().scrollTo(chosenRow);
    QTest::mouseClick(list->view().viewport(), Qt::LeftButton, {}, list->view().visualRect(chosenRow).center());
    EXPECT_EQ(chosen().model, "vendor/model-12");
    EXPECT_FALSE(selector->picker().popover().shown.get());
}

// The tooltip `widget` answers a pointer resting on it with; empty for none.
QString tipOf(QWidget& widget) {
    QToolTip::hideText();
    const QPoint at = widget.rect().center();
    // Sending the event directly avoids the hover delay: the widget has handled it by the time
    // sendEvent returns, and the tooltip can be read at once.
    QHelpEvent help(QEvent::ToolTip, at, widget.mapToGlobal(at));
    QApplication::sendEvent(&widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Model names come from the providers' lists: each shows as written in the
// menu, on the search button and as the plain text, cut there by its length,
// and so does its tooltip.
TEST_F(ModelSelectorTest, ModelNamesFromTheListsShowAsWrittenWithTheirTooltips) {
    snapshotWith({P::openai});
    show();
    // Has to match the provider chosen below and the capability given in show(), or the selector
    // would not find the lists set under it.
    const ModelListKey list{P::openai, ModelCapability::text};
    const ModelPicker& picker = selector->picker();
    for (const test::OutsideText& outside : test::outsideTexts()) {
        SCOPED_TRACE(outside.what);
        const QString name = outside.text + " Instruct 70B, extended context, April";
        const std::string id = "vendor/" + std::string(outside.what);

        std::vector<ModelInfo> models{{id, name.toStdString(), {}, {}}};
        choose({P::openai, id});
        model->modelLists.set({{list, {ModelListState::Loaded{models}}}});
        ASSERT_TRUE(picker.menu().isVisible());
        const QString label = name + " (" + QString::fromStdString(id) + ")";
        EXPECT_EQ(picker.menu().currentText(), label);
        QString tip = tipOf(picker.menu());
        EXPECT_FALSE(tip.isEmpty()) << "the menu shows the name whole";
        EXPECT_EQ(test::shownText(tip).toStdString(), label.toStdString());

        // Adding searchListFrom more models to the one already there moves the picker from the
        // menu to the search button. The button shows the name alone, so the expected tooltip has
        // no id in it, unlike the menu's.
        for (const ModelInfo& other : vendorModels(int(searchListFrom))) models.push_back(other);
        model->modelLists.set({{list, {ModelListState::Loaded{models}}}});
        ASSERT_TRUE(picker.searchButton().isVisible());
        tip = tipOf(picker.searchButton());
        EXPECT_FALSE(tip.isEmpty()) << "the button shows the name whole";
        EXPECT_EQ(test::shownText(tip).toStdString(), name.toStdString());

        // While a list is loading, the plain text shows the chosen id and no name is known, so the
        // outside text is put in the id's place to reach that label.
        choose({P::openai, name.toStdString()});
        model->modelLists.set({{list, test::loading()}});
        ASSERT_TRUE(picker.plainText().isVisible());
        EXPECT_FALSE(picker.plainText().toolTip().isEmpty()) << "the plain text shows the name whole";
        EXPECT_EQ(test::shownText(picker.plainText().toolTip()).toStdString(), name.toStdString());
    }
    QToolTip::hideText();
}

}  // namespace
}  // namespace ruvel
