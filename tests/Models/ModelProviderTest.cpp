/*
 * Checks the fixed facts about model providers: how raw text turns into a provider or capability,
 * which provider offers which capability, and which key file, limits and base address belong to
 * each. The checks compare direct calls with expected values, so a changed table entry shows up
 * here. The last test covers equality and hashing of the value types that describe a model.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "Models/ModelChoice.h"
#include "Models/ModelProvider.h"

namespace ruvel {
namespace {

using P = ModelProvider;

TEST(ModelProvider, RawValuesParseOnlyExactly) {
    for (P provider : allModelProviders) EXPECT_EQ(modelProviderFromRaw(rawValue(provider)), provider);
    // The order matters as well as the members: the lists from offering() below keep it and leave
    // out the providers that lack the capability.
    EXPECT_EQ(allModelProviders, (std::array{P::elevenlabs, P::anthropic, P::openai, P::openrouter, P::local}));
    for (std::string_view text : {"OpenAI", " openai", "openai ", "", "Local"}) {
        EXPECT_EQ(modelProviderFromRaw(text), std::nullopt) << text;
    }
    EXPECT_EQ(modelCapabilityTable.fromRaw("speech"), ModelCapability::speech);
    EXPECT_EQ(modelCapabilityTable.fromRaw("Speech"), std::nullopt);
}

TEST(ModelProvider, OfferingFollowsTableOrder) {
    EXPECT_EQ(offering(ModelCapability::text), (std::vector{P::anthropic, P::openai, P::openrouter, P::local}));
    EXPECT_EQ(offering(ModelCapability::speech), (std::vector{P::elevenlabs, P::openai, P::openrouter, P::local}));
    EXPECT_EQ(capabilities(P::openai), (std::vector{ModelCapability::text, ModelCapability::speech}));
    EXPECT_FALSE(can(P::anthropic, ModelCapability::speech));
}

TEST(ModelProvider, KeysLimitsAndBases) {
    for (P provider : allModelProviders) {
        SCOPED_TRACE(std::string(rawValue(provider)));
        // A provider needs a key exactly when it has a key file name, so these two answers must
        // change together.
        EXPECT_EQ(needsKey(provider), keyFileName(provider).has_value());
        if (provider == P::local) {
            EXPECT_FALSE(needsKey(provider));
            EXPECT_TRUE(runsOnThisComputer(provider));
            EXPECT_EQ(limits(provider), (ModelLimits{Duration::seconds(1800), 2000}));
            EXPECT_EQ(defaultBase(provider).substr(0, 7), "http://");
        } else {
            EXPECT_EQ(keyFileName(provider), std::string(rawValue(provider)) + ".key");
            EXPECT_FALSE(runsOnThisComputer(provider));
            EXPECT_EQ(limits(provider), (ModelLimits{Duration::seconds(300), 6000}));
            EXPECT_EQ(defaultBase(provider).substr(0, 8), "https://");
        }
        EXPECT_NE(defaultBase(provider).back(), '/');
    }
    EXPECT_EQ(displayName(P::openrouter), "OpenRouter");
    EXPECT_EQ(baseEnvironmentKey(P::elevenlabs), "RUVEL_ELEVENLABS_API_BASE");
    EXPECT_TRUE(defaultBase(P::openrouter).ends_with("/api"));
}

TEST(ModelChoice, EqualityAndHashOverBothFields) {
    ModelChoice a{P::openai, "gpt"};
    ModelChoice b{P::openrouter, "gpt"};
    EXPECT_NE(a, b);
    // The value a goes in twice and collapses to one entry, while b differs in its provider alone,
    // so two entries remain.
    std::unordered_set<ModelChoice> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
    // An absent number and 0 must stay different values.
    EXPECT_NE((ModelInfo{"m", std::nullopt, std::nullopt, std::nullopt}),
              (ModelInfo{"m", std::nullopt, 0, std::nullopt}));
}

}  // namespace
}  // namespace ruvel
