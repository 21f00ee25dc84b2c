#pragma once
// The live questions the diagnostic checks ask: Plaud, ElevenLabs, the
// callback port, the model providers' keys and lists, and the on-device
// engine. Six copyable closures, so the checks also run against fixed
// answers; the live ones hold copies of everything they use and may be
// called from any thread. No probe throws: every failure is a closed result.
// The two local probes (a loopback port, a writable folder) live here too.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Config/Config.h"
#include "HTTP/Sleeper.h"
#include "HTTP/Transport.h"
#include "Models/APIKey.h"
#include "Models/ModelChoice.h"
#include "Models/ModelProvider.h"
#include "Plaud/TokenSet.h"
#include "Scribe/Balance.h"
#include "Speech/SpeechEngine.h"
#include "Time/WallClock.h"

namespace ruvel {

enum class PlaudProbeResult { reachable, notAuthenticated, failed };

enum class ModelKeyProbeResult { accepted, keyRejected, failed };

struct ElevenLabsProbeResult {
    struct KeyRejected {
        bool operator==(const KeyRejected&) const = default;
    };
    struct Failed {
        bool operator==(const Failed&) const = default;
    };

    std::variant<Balance, KeyRejected, Failed> value = Failed{};

    bool operator==(const ElevenLabsProbeResult&) const = default;
};

struct ModelListProbeResult {
    struct Loaded {
        std::vector<ModelInfo> models;
        bool operator==(const Loaded&) const = default;
    };
    // Only for the local server: nothing answers at its address.
    struct NotRunning {
        bool operator==(const NotRunning&) const = default;
    };
    struct Failed {
        bool operator==(const Failed&) const = default;
    };

    std::variant<Loaded, NotRunning, Failed> value = Failed{};

    bool operator==(const ModelListProbeResult&) const = default;
};

namespace Diagnostics {

// Whether an IPv4 listener on 127.0.0.1 (SO_REUSEADDR on, backlog 1) can
// take the port; the socket is closed again at once.
bool portIsFree(std::uint16_t port);
// Makes the folder with its parents, then creates, writes and removes a
// probe file ".ruvel-doctor" in it; false on any failure. An entry of that
// name is removed first, and the probe file is made exclusively without
// following links, so nothing the name pointed to is ever written.
bool writable(const std::filesystem::path& folder);

}  // namespace Diagnostics

struct DiagnosticsProbes {
    std::function<PlaudProbeResult(const TokenSet& tokens)> plaud;
    std::function<ElevenLabsProbeResult(const APIKey& key)> elevenLabs;
    std::function<bool(std::uint16_t port)> portFree = Diagnostics::portIsFree;
    std::function<ModelKeyProbeResult(ModelProvider provider, const APIKey& key)> modelKey;
    std::function<ModelListProbeResult(ModelProvider provider, ModelCapability capability,
                                       const std::optional<APIKey>& key)>
        modelList;
    std::function<bool(const std::string& modelID)> speechEngine;

    // Every call builds its own client over these. `api` carries the Plaud
    // API and `elevenLabs` ElevenLabs; without `models` the model clients
    // make their own transport with 2,700 s time-outs; without `speech` the
    // engine probe answers false. `sleeper` waits between retries.
    static DiagnosticsProbes live(const Config& config, std::shared_ptr<Transport> api,
                                  std::shared_ptr<Transport> elevenLabs, std::shared_ptr<Transport> models,
                                  std::shared_ptr<const SpeechEngine> speech, WallClock clock, Sleeper sleeper);
};

}  // namespace ruvel
