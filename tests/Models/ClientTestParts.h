#pragma once
// What every model client's test needs: the real transport (recording what
// it is handed), the live retry policy without real waits, and the header
// lines a request carried.

#include <memory>
#include <string>

#include "Models/ModelClient.h"
#include "Models/ModelHTTP.h"
#include "Support/RecordingTransport.h"

namespace ruvel::test {

struct ClientTestParts {
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();

    ModelHTTP http(ModelProvider provider, std::string base) const {
        return {provider, std::move(base), transport, ModelClients::retryPolicy, Sleeper::none()};
    }
};

}  // namespace ruvel::test
