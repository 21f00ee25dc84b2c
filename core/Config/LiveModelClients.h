#pragma once
// The model clients the program runs with: the factory's clients on the
// configuration's API base, one retry for 429 and 5xx answers and real waits
// that end on cancellation. Sends nothing and never fails; no client for
// ElevenLabs, or for a hosted provider without a key.

#include <memory>
#include <optional>

#include "Config/Config.h"
#include "HTTP/Sleeper.h"
#include "HTTP/Transport.h"
#include "Models/APIKey.h"
#include "Models/ModelClient.h"

namespace ruvel::ModelClients {

// Without a transport, one of its own whose 2,700 s time-outs leave each
// request's own time-out (60 s for checks and lists, the provider's
// generation time-out) to limit the call.
std::unique_ptr<ModelClient> live(ModelProvider provider, const Config& config, const std::optional<APIKey>& key,
                                  std::shared_ptr<Transport> transport = nullptr, Sleeper sleeper = Sleeper::task());

}  // namespace ruvel::ModelClients
