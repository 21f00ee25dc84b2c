#include "Config/LiveModelClients.h"

#include "HTTP/CurlTransport.h"
#include "Models/ModelClients.h"

namespace ruvel::ModelClients {

std::unique_ptr<ModelClient> live(ModelProvider provider, const Config& config, const std::optional<APIKey>& key,
                                  std::shared_ptr<Transport> transport, Sleeper sleeper) {
    if (!transport) {
        // Model requests carry JSON only, so nothing is ever laid out in the
        // private folder, and their answers are small documents.
        transport = std::make_shared<CurlTransport>(CurlTransport::uploadTimeout, CurlTransport::uploadTimeout,
                                                    CurlTransport::apiAnswerLimit, config.paths.appSupport);
    }
    return make(provider, config.modelAPIBase(provider), key, std::move(transport), retryPolicy, std::move(sleeper));
}

}  // namespace ruvel::ModelClients
