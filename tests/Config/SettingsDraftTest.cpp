/*
 * Checks the editable copy of the settings that stands behind a settings window. A draft is filled
 * from stored settings, changed field by field, and turned back by applied, which trims the text,
 * refuses unfinished model choices and takes the fields the window does not edit from the settings
 * in force. Speech, cleanup and summary choices and the keyterms live in draft fields of their
 * own, and applied writes them over the matching parts of draft.settings.
 */
#include <gtest/gtest.h>

#include "Config/SettingsDraft.h"

namespace ruvel {
namespace {

using Draft = SettingsDraft;
using Kind = SettingsDraft::Incomplete::Kind;

// Tells which choice applied refuses first, or nothing when the draft is complete. The settings
// passed in do not matter for that, so plain defaults are used.
std::optional<Kind> incompleteKind(const Draft& draft) {
    try {
        draft.applied(Settings());
    } catch (const Draft::Incomplete& error) {
        return error.kind();
    }
    return std::nullopt;
}

// The hosted and local speech models differ, and the summary runs on a local server at a loopback
// address. The tests below rely on both to see which field a value came from.
Settings storedSettings() {
    Settings s;
    s.dataDir = "/data/plaud";
    s.transcription.engine = ModelProvider::openai;
    s.transcription.model = "gpt-4o-transcribe";
    s.transcription.localModel = "small";
    s.transcription.keyterms = {"Ruvel", "Plaud Note"};
    s.processing.cleanupModel = ModelChoice{ModelProvider::anthropic, "claude"};
    s.processing.summaryModel = ModelChoice{ModelProvider::local, "qwen 7b"};
    s.processing.localBase = "http://127.0.0.1:8080";
    return s;
}

TEST(SettingsDraft, DefaultDraft) {
    Draft draft;
    EXPECT_FALSE(draft.loaded);
    EXPECT_EQ(draft.settings, Settings());
    EXPECT_EQ(draft.keyterms, "");
    EXPECT_EQ(draft.speech, (Draft::ModelDraft{ModelProvider::elevenlabs, "scribe_v3"}));
    EXPECT_EQ(draft.cleanup, Draft::ModelDraft());
    EXPECT_EQ(draft.summary, Draft::ModelDraft());
}

// A round trip without edits must change nothing, otherwise opening and saving the window would
// alter the settings.
TEST(SettingsDraft, FilledFromSettingsAndAppliedGivesThemBack) {
    Settings s = storedSettings();
    Draft draft(s);
    EXPECT_TRUE(draft.loaded);
    EXPECT_EQ(draft.keyterms, "Ruvel\nPlaud Note");
    EXPECT_EQ(draft.speech, (Draft::ModelDraft{ModelProvider::openai, "gpt-4o-transcribe"}));
    EXPECT_EQ(draft.applied(s), s);

    // With the local engine the speech draft shows localModel instead of model, so "small"
    // replaces "gpt-4o-transcribe".
    s.transcription.engine = ModelProvider::local;
    EXPECT_EQ(Draft(s).speech, (Draft::ModelDraft{ModelProvider::local, "small"}));
    EXPECT_EQ(Draft(s).applied(s), s);
}

TEST(SettingsDraft, IncompleteChoicesInOrder) {
    Draft draft(storedSettings());
    draft.speech.model = " \t\n";
    // The summary is left unfinished too, yet the speech model is reported, because choices are
    // checked in the order speech, cleanup, summary.
    draft.summary.model = "";
    EXPECT_EQ(incompleteKind(draft), Kind::speechModel);
    // Speech needs a provider. For cleanup and summary a missing provider means None and is
    // complete.
    draft.speech = {std::nullopt, "gpt"};
    EXPECT_EQ(incompleteKind(draft), Kind::speechModel);

    draft.speech = {ModelProvider::openai, "gpt"};
    // U+3000 is the ideographic space, so a name made only of Unicode whitespace counts as empty
    // too.
    draft.cleanup.model = "\u3000";
    EXPECT_EQ(incompleteKind(draft), Kind::cleanupModel);
    // With no provider, leftover model text is ignored. Cleanup now passes, and the summary model
    // emptied earlier is the next one reported.
    draft.cleanup = {std::nullopt, "left over text"};
    EXPECT_EQ(incompleteKind(draft), Kind::summaryModel);

    EXPECT_EQ(Draft::Incomplete(Kind::speechModel).description(), "Choose the speech-to-text model");
    EXPECT_EQ(Draft::Incomplete(Kind::cleanupModel).description(), "Choose the cleanup model, or None");
    EXPECT_EQ(Draft::Incomplete(Kind::summaryModel).description(), "Choose the summary model, or None");
}

TEST(SettingsDraft, ChoicesAreTrimmedAndNoneIsNone) {
    Draft draft(storedSettings());
    // Only the ends are trimmed; the space inside "whisper 1" stays.
    draft.speech.model = " whisper 1\n";
    draft.cleanup = {std::nullopt, "claude"};
    draft.summary = {ModelProvider::openrouter, "\tvendor/model x \r\n"};
    Settings result = draft.applied(storedSettings());
    EXPECT_EQ(result.transcription.model, "whisper 1");
    EXPECT_EQ(result.processing.cleanupModel, std::nullopt);
    EXPECT_EQ(result.processing.summaryModel, (ModelChoice{ModelProvider::openrouter, "vendor/model x"}));
}

TEST(SettingsDraft, SpeechModelGoesToTheEnginesField) {
    Draft draft(storedSettings());
    draft.settings.transcription.model = "edited hosted";
    // The engine decides which field receives the model name. The other field keeps its value from
    // draft.settings, so switching engines does not lose it.
    draft.speech = {ModelProvider::local, "medium"};
    Settings result = draft.applied(storedSettings());
    EXPECT_EQ(result.transcription.engine, ModelProvider::local);
    EXPECT_EQ(result.transcription.localModel, "medium");
    EXPECT_EQ(result.transcription.model, "edited hosted");

    draft.settings.transcription.localModel = "edited local";
    draft.speech = {ModelProvider::elevenlabs, "scribe_v2"};
    result = draft.applied(storedSettings());
    EXPECT_EQ(result.transcription.model, "scribe_v2");
    EXPECT_EQ(result.transcription.localModel, "edited local");
}

TEST(SettingsDraft, KeytermsOnePerLine) {
    Draft draft(storedSettings());
    // Splitting at LF, CRLF, U+2028 and U+0085 and trimming each piece leaves Alpha, Beta Gamma,
    // Delta and Alpha. Blank lines are dropped, while order and duplicates are kept.
    draft.keyterms = "\n  Alpha \r\n\r\n \t \nBeta Gamma\u2028Delta\u0085\tAlpha\n";
    EXPECT_EQ(draft.applied(Settings()).transcription.keyterms,
              (std::vector<std::string>{"Alpha", "Beta Gamma", "Delta", "Alpha"}));
    draft.keyterms = "";
    EXPECT_TRUE(draft.applied(Settings()).transcription.keyterms.empty());
}

TEST(SettingsDraft, FieldsTheWindowDoesNotEditComeFromTheSettingsInForce) {
    Settings current;
    current.requestDelayMs = 1000;
    current.apiBase = "https://plaud.example/api";
    current.startAtLogin = true;
    current.transcription.speakerNames = {{"spk", "Eva"}};
    current.processing.maxAttempts = 9;

    // The draft was filled from other settings than those in force, as happens when they change
    // while the window is open. The delay of 1 typed into the draft must lose to the current 1000,
    // whereas the interval of 60 must win.
    Draft draft(storedSettings());
    draft.settings.requestDelayMs = 1;
    draft.settings.startAtLogin = false;
    draft.settings.transcription.speakerNames = {{"x", "y"}};
    draft.settings.processing.maxAttempts = 2;
    draft.settings.intervalMinutes = 60;
    // The address is trimmed, but its trailing slash stays as typed.
    draft.settings.processing.localBase = " http://127.0.0.1:9/ \n";
    Settings result = draft.applied(current);
    EXPECT_EQ(result.requestDelayMs, 1000);
    EXPECT_EQ(result.apiBase, current.apiBase);
    EXPECT_TRUE(result.startAtLogin);
    EXPECT_EQ(result.transcription.speakerNames, current.transcription.speakerNames);
    EXPECT_EQ(result.processing.maxAttempts, 9);
    EXPECT_EQ(result.intervalMinutes, 60);
    EXPECT_EQ(result.dataDir, "/data/plaud");
    EXPECT_EQ(result.processing.localBase, "http://127.0.0.1:9/");
}

TEST(SettingsDraft, SpeechDraftForAPickedProvider) {
    Draft draft(storedSettings());
    // Picking a provider reads from draft.settings, not from the text in the speech field, so the
    // unsaved name does not come back.
    draft.speech = {ModelProvider::openai, "typed but not saved"};
    EXPECT_EQ(draft.speechDraft(ModelProvider::local), (Draft::ModelDraft{ModelProvider::local, "small"}));
    EXPECT_EQ(draft.speechDraft(ModelProvider::openai),
              (Draft::ModelDraft{ModelProvider::openai, "gpt-4o-transcribe"}));
    // The stored hosted model belongs to OpenAI and means nothing to ElevenLabs, so the name
    // starts empty.
    EXPECT_EQ(draft.speechDraft(ModelProvider::elevenlabs), (Draft::ModelDraft{ModelProvider::elevenlabs, ""}));
}

TEST(SettingsDraft, ServerOnThisComputer) {
    Draft draft(storedSettings());
    EXPECT_TRUE(draft.usesServerOnThisComputer());
    draft.summary = {};
    EXPECT_FALSE(draft.usesServerOnThisComputer());
    draft.speech = {ModelProvider::local, "small"};
    // A local speech engine does not count, because it does not use the text model server. A local
    // cleanup choice counts even before its model is chosen.
    EXPECT_FALSE(draft.usesServerOnThisComputer());
    draft.cleanup = {ModelProvider::local, ""};
    EXPECT_TRUE(draft.usesServerOnThisComputer());
}

}  // namespace
}  // namespace ruvel
