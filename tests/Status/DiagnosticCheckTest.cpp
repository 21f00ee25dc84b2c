#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Status/DiagnosticCheck.h"

namespace ruvel {
namespace {

using K = DiagnosticCheck::Kind;

TEST(DiagnosticCheckKind, RawValuesAreTheCaseNamesInGroupOrder) {
    const std::vector<std::string_view> names{
        "settings",      "session",         "plaudReachable",    "archiveWritable", "archiveLocation",   "callbackPort",
        "elevenLabsKey", "elevenLabsAPI",   "elevenLabsBalance", "transcription",   "speechModel",       "speechEngine",
        "modelKey",      "modelServer",     "cleanupModel",      "summaryModel",    "speechToTextModel", "microphone",
        "systemAudio",   "screenRecording", "notifications",     "loginItem",
    };
    const auto cases = diagnosticKindTable.allCases();
    ASSERT_EQ(cases.size(), names.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(cases[i]), i);
        EXPECT_EQ(diagnosticKindTable.toRaw(cases[i]), names[i]);
        EXPECT_EQ(diagnosticKindTable.fromRaw(names[i]), cases[i]);
    }
    for (std::string_view other : {"", "Settings", "settings ", "modelkey", "speech_model", "unknown"}) {
        EXPECT_EQ(diagnosticKindTable.fromRaw(other), std::nullopt) << other;
    }
}

TEST(DiagnosticCheckID, IsTheKindAndProviderAlone) {
    const DiagnosticCheck rejected{K::modelKey, false, "OpenAI rejected the API key", ModelProvider::openai};
    const DiagnosticCheck accepted{K::modelKey, true, "OpenAI API key accepted", ModelProvider::openai};
    EXPECT_EQ(rejected.id(), accepted.id());
    EXPECT_NE(rejected, accepted);

    const std::hash<DiagnosticCheck::ID> hash;
    EXPECT_EQ(hash(rejected.id()), hash(accepted.id()));
    std::unordered_set<DiagnosticCheck::ID> ids{rejected.id(), accepted.id()};
    ids.insert({K::modelKey, std::nullopt});
    ids.insert({K::modelKey, ModelProvider::anthropic});
    ids.insert({K::modelServer, ModelProvider::openai});
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_TRUE(ids.contains({K::modelKey, ModelProvider::openai}));
    EXPECT_FALSE(ids.contains({K::modelServer, std::nullopt}));
}

}  // namespace
}  // namespace ruvel
