#pragma once
// The one place that turns a provider, its API base and a stored key into a
// concrete model client. Sends nothing and never fails: a provider that is no
// language-model provider, or that needs a key when none is given, gives no
// client, and the caller reports that itself.

#include <memory>
#include <optional>
#include <string_view>

#include "HTTP/RetryPolicy.h"
#include "HTTP/Sleeper.h"
#include "HTTP/Transport.h"
#include "Models/APIKey.h"
#include "Models/ModelClient.h"

namespace ruvel::ModelClients {

// The base loses every trailing "/"; the local server ignores a given key.
std::unique_ptr<ModelClient> make(ModelProvider provider, std::string_view base, const std::optional<APIKey>& key,
                                  std::shared_ptr<Transport> transport, RetryPolicy retry, Sleeper sleeper);

}  // namespace ruvel::ModelClients
