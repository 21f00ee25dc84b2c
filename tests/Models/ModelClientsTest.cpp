/*
 * Checks which concrete client ModelClients::make builds for each provider, with and without a
 * key, and how it trims the base URL it is given. A recording transport is passed in, which lets
 * the tests see whether a request was sent and to which address.
 */
#include <gtest/gtest.h>

#include <typeinfo>

#include "ClientTestParts.h"
#include "Models/AnthropicClient.h"
#include "Models/LocalModelClient.h"
#include "Models/ModelClients.h"
#include "Models/OpenAIClient.h"
#include "Models/OpenRouterClient.h"
#include "Support/FakeModelServices.h"

namespace ruvel {
namespace {

using P = ModelProvider;

TEST(ModelClientsTest, TheFactoryTable) {
    struct Case {
        P provider;
        // A null pointer in either column means that make must return no client for that case.
        const std::type_info* withKey;  // none: no client
        const std::type_info* withoutKey;
    };
    const Case cases[] = {
        {P::elevenlabs, nullptr, nullptr},
        {P::anthropic, &typeid(AnthropicClient), nullptr},
        {P::openai, &typeid(OpenAIClient), nullptr},
        {P::openrouter, &typeid(OpenRouterClient), nullptr},
        {P::local, &typeid(LocalModelClient), &typeid(LocalModelClient)},
    };
    test::ClientTestParts parts;
    for (const Case& c : cases) {
        for (bool keyed : {true, false}) {
            std::optional<APIKey> key;
            // The optional is new in each pass, so the second pass really runs without a key.
            if (keyed) key = APIKey::parsing("sk-test");
            auto client = ModelClients::make(c.provider, "https://api.example.test/", key, parts.transport,
                                             ModelClients::retryPolicy, Sleeper::none());
            const std::type_info* expected = keyed ? c.withKey : c.withoutKey;
            const std::string label = std::string(rawValue(c.provider)) + (keyed ? " with key" : " without key");
            if (!expected) {
                EXPECT_FALSE(client) << label;
                continue;
            }
            ASSERT_TRUE(client) << label;
            // Applied to a reference to a polymorphic class, typeid gives the dynamic type, which
            // is what the table lists.
            const ModelClient& made = *client;
            EXPECT_EQ(typeid(made), *expected) << label;
            EXPECT_EQ(client->provider(), c.provider) << label;
        }
    }
    // Building a client must not send anything, not even to test the key.
    EXPECT_TRUE(parts.transport->sent().empty());
}

TEST(ModelClientsTest, EveryTrailingSlashOfTheBaseIsDropped) {
    test::FakeOpenAI fake;
    test::ClientTestParts parts;
    // The trimmed base is seen through a real request here, and through the stored base below,
    // where "/v9//" must become "/v9" with its path kept.
    auto client = ModelClients::make(P::openai, fake.base() + "///", APIKey::parsing(test::FakeOpenAI::key),
                                     parts.transport, ModelClients::retryPolicy, Sleeper::none());
    ASSERT_TRUE(client);
    // An empty stop token is passed, so the call cannot be cancelled.
    client->checkKey({});
    EXPECT_EQ(parts.transport->sent().at(0).url, fake.base() + "/v1/models");
    EXPECT_EQ(fake.server.requests().at(0).target, "/v1/models");

    auto anthropic = ModelClients::make(P::anthropic, "https://api.example.test/v9//", APIKey::parsing("sk-test"),
                                        parts.transport, ModelClients::retryPolicy, Sleeper::none());
    EXPECT_EQ(dynamic_cast<const AnthropicClient&>(*anthropic).http().base, "https://api.example.test/v9");
}

}  // namespace
}  // namespace ruvel
