/*
 * Talks to a chat-completions server through the shared HTTP layer. generate() posts the common
 * request body, decodes the answer into a LocalCompletion and lets ChatCompletion::judge decide
 * whether it is usable. The key check and the text model list send the same GET request, but only
 * the list decodes the answer. The client's one field is the HTTP layer, which its const methods
 * leave unchanged.
 */
#include "Models/LocalModelClient.h"

#include <optional>
#include <string>

#include "JSON/In.h"
#include "Models/ChatCompletion.h"
#include "Models/ModelCatalog.h"

namespace ruvel {

namespace {

constexpr std::string_view localModelsPath = "/v1/models";

// Servers differ in what else they send: only the first choice's finish
// reason and content are read, never an error member or a refusal.
struct LocalCompletion {
    std::optional<ChatCompletion::Choice> first;

    // A missing message and missing content both end as an empty string. The refusal stays unset,
    // so judge() never takes its branch for a refusal beside empty content here; "content_filter"
    // still counts as refused.
    static ChatCompletion::Choice choice(const json::In& in) {
        ChatCompletion::Choice choice;
        choice.finishReason = in.decodeIfPresent<std::string>("finish_reason");
        if (auto message = in.optional("message")) {
            choice.content = message->decodeIfPresent<std::string>("content").value_or("");
        }
        return choice;
    }

    static LocalCompletion decode(const json::In& in) {
        LocalCompletion completion;
        // Without "choices" the answer still decodes, with no first choice, and judge() then
        // reports `failed` instead of a parse error.
        if (auto choices = in.optional("choices")) {
            // Every choice must be readable, as with any member of the answer.
            for (const json::In& element : choices->array()) {
                ChatCompletion::Choice read = choice(element);
                if (!completion.first) completion.first = std::move(read);
            }
        }
        return completion;
    }
};

struct LocalModelList {
    std::vector<ModelInfo> data;

    static LocalModelList decode(const json::In& in) {
        LocalModelList list;
        for (const json::In& element : in["data"].array()) {
            // With no name given, sortedByName() falls back to the id for the order.
            list.data.push_back({element["id"].string(), std::nullopt, std::nullopt, std::nullopt});
        }
        return list;
    }
};

}  // namespace

// Overwrites whatever provider the caller's layer carried, because judge() and the other error
// paths take the provider from it.
LocalModelClient::LocalModelClient(ModelHTTP http) : http_(std::move(http)) { http_.provider = ModelProvider::local; }

void LocalModelClient::checkKey(std::stop_token stop) const {
    // The answer is dropped undecoded, so a server whose model list has an unexpected shape still
    // passes this check.
    http_.response("GET", localModelsPath, {}, {}, HTTPBody::none(), ModelClients::apiTimeout, stop);
}

std::vector<ModelInfo> LocalModelClient::listModels(ModelCapability capability, std::stop_token stop) const {
    // The on-device engine transcribes; the server plays no part in it.
    if (capability == ModelCapability::speech) return ModelCatalog::localSpeech();
    HTTPResponse answer =
        http_.response("GET", localModelsPath, {}, {}, HTTPBody::none(), ModelClients::apiTimeout, stop);
    return ModelCatalog::sortedByName(http_.decode<LocalModelList>(answer.body, "models", answer.requestID()).data);
}

GenerateResult LocalModelClient::generate(const GenerateRequest& request, std::stop_token stop) const {
    // The false leaves the "provider" member out of the body.
    HTTPResponse answer =
        http_.response("POST", ChatCompletion::path, {}, {}, ChatCompletion::body(http_, request, false),
                       limits(ModelProvider::local).generateTimeout, stop);
    // Kept in a variable because it is needed twice: for a decoding error first, then moved into
    // the result or the judged failure.
    std::optional<std::string> requestID = answer.requestID();
    LocalCompletion completion = http_.decode<LocalCompletion>(answer.body, "completion", requestID);
    return ChatCompletion::judge(http_, std::move(completion.first), std::move(requestID));
}

}  // namespace ruvel
