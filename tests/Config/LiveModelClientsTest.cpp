/*
 * Checks that ModelClients::live turns a provider, a Config and an optional key into a working
 * client, or into none. The requests go to fake servers, either through a recording transport
 * handed in by the test or through the one that live builds itself.
 */
#include <gtest/gtest.h>

#include "Config/LiveModelClients.h"
#include "HTTP/CurlTransport.h"
#include "Models/AnthropicClient.h"
#include "Models/LocalModelClient.h"
#include "Support/FakeModelServices.h"
#include "Support/RecordingTransport.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using P = ModelProvider;

class LiveModelClientsTest : public testing::Test {
protected:
    // Sets the base through the provider's environment variable, which overrides the settings, so
    // no settings file has to be written.
    Config config(P provider, const std::string& base) {
        return Config::load(temp / "home", {{std::string(baseEnvironmentKey(provider)), base}});
    }

    test::TempDir temp;
};

TEST_F(LiveModelClientsTest, AGivenTransportCarriesEveryRequestToTheConfiguredBase) {
    test::FakeLocalServer fake;
    auto transport = std::make_shared<test::RecordingTransport>();
    // The local provider needs no key. The "/v1/" added here must be dropped again, or the first
    // request would go to "/v1/v1/models".
    auto client = ModelClients::live(P::local, config(P::local, fake.base() + "/v1/"), std::nullopt, transport);
    ASSERT_TRUE(client);
    client->checkKey({});
    client->generate({"m", "s", "u", 5}, {});
    ASSERT_EQ(transport->sent().size(), 2u);
    EXPECT_EQ(transport->sent()[0].url, fake.base() + "/v1/models");
    EXPECT_EQ(transport->sent()[1].url, fake.base() + "/v1/chat/completions");
    const auto& http = dynamic_cast<const LocalModelClient&>(*client).http();
    EXPECT_EQ(http.retry, ModelClients::retryPolicy);
}

TEST_F(LiveModelClientsTest, WithoutATransportItBuildsOneWithLongTimeouts) {
    test::FakeAnthropic fake;
    auto client = ModelClients::live(P::anthropic, config(P::anthropic, fake.base() + "//"),
                                     APIKey::parsing(test::FakeAnthropic::key));
    ASSERT_TRUE(client);
    const auto& http = dynamic_cast<const AnthropicClient&>(*client).http();
    EXPECT_EQ(http.base, fake.base());
    // A pointer cast gives null for another transport type, so the assertion below stops the test
    // before the pointer is used.
    const auto* curl = dynamic_cast<const CurlTransport*>(http.transport.get());
    ASSERT_TRUE(curl);
    // 2700 seconds are 45 minutes, which leaves room for a slow generation.
    EXPECT_EQ(curl->requestTimeout(), Duration::seconds(2700));
    EXPECT_EQ(curl->resourceTimeout(), Duration::seconds(2700));
    client->checkKey({});
    EXPECT_EQ(fake.server.requests().size(), 1u);
}

TEST_F(LiveModelClientsTest, NoClientWithoutAKeyOrForElevenLabs) {
    Config defaults = Config::load(temp / "home", {});
    EXPECT_FALSE(ModelClients::live(P::openrouter, defaults, std::nullopt));
    // ElevenLabs gets no client here even with a key, since it does not generate text; OpenRouter
    // lacks one only while the key is missing.
    EXPECT_FALSE(ModelClients::live(P::elevenlabs, defaults, APIKey::parsing("sk-test")));
    EXPECT_TRUE(ModelClients::live(P::openrouter, defaults, APIKey::parsing("sk-test")));
}

}  // namespace
}  // namespace ruvel
