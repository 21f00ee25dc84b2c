/*
 * Talks to OpenRouter through the shared ModelHTTP layer and turns its JSON into the program's
 * model lists and generate results. The structs in the unnamed namespace decode the answers and
 * leave most missing fields empty, so that the client's methods decide what an absence means. A
 * listing goes through ModelCatalog's filter and sort; a completion is first checked for an
 * embedded error and then handed to ChatCompletion::judge. The key leaves key_ only through
 * headers(), which listModels does not call.
 */
#include "Models/OpenRouterClient.h"

#include <optional>
#include <string>

#include "JSON/In.h"
#include "Models/ChatCompletion.h"
#include "Models/ModelCatalog.h"

namespace ruvel {

namespace {

constexpr std::string_view keyPath = "/v1/key";
constexpr std::string_view openRouterModelsPath = "/v1/models";
// The status of an error object that names none.
constexpr int unnamedErrorStatus = 502;

struct OpenRouterCompletion {
    struct Failure {
        // Stays empty when the error object has no code; generate then puts unnamedErrorStatus in
        // its place.
        std::optional<int> code;

        static Failure decode(const json::In& in) { return {in.decodeIfPresent<int>("code")}; }
    };

    std::vector<ChatCompletion::Choice> choices;
    std::optional<Failure> error;

    static ChatCompletion::Choice choice(const json::In& in) {
        ChatCompletion::Choice choice;
        choice.finishReason = in.decodeIfPresent<std::string>("finish_reason");
        if (auto message = in.optional("message")) {
            // A message without content counts as an empty text, while a missing refusal stays
            // empty, so that "no refusal" and "an empty refusal" remain distinct.
            choice.content = message->decodeIfPresent<std::string>("content").value_or("");
            choice.refusal = message->decodeIfPresent<std::string>("refusal");
        }
        return choice;
    }

    static OpenRouterCompletion decode(const json::In& in) {
        OpenRouterCompletion completion;
        // An answer that holds only an error has no choices; the list then stays empty and
        // decoding goes on to the error.
        if (auto choices = in.optional("choices")) {
            for (const json::In& element : choices->array()) completion.choices.push_back(choice(element));
        }
        completion.error = in.decodeIfPresent<Failure>("error");
        return completion;
    }
};

struct OpenRouterModelList {
    std::vector<std::pair<ModelInfo, std::vector<std::string>>> data;  // each model with its output modalities

    static std::pair<ModelInfo, std::vector<std::string>> item(const json::In& in) {
        // The output limit is not known yet at this point; it is filled in below, and only if
        // top_provider names max_completion_tokens.
        ModelInfo model{in["id"].string(), in.decodeIfPresent<std::string>("name"), std::nullopt,
                        in.decodeIfPresent<std::int64_t>("context_length")};
        if (auto top = in.optional("top_provider")) {
            model.maxOutputTokens = top->decodeIfPresent<std::int64_t>("max_completion_tokens");
        }
        std::vector<std::string> modalities;
        if (auto architecture = in.optional("architecture")) {
            // A model that tells no output modalities gets an empty list, and the catalogue's
            // filter in listModels decides on it like on any other.
            modalities = architecture->decodeIfPresent<std::vector<std::string>>("output_modalities")
                             .value_or(std::vector<std::string>{});
        }
        return {std::move(model), std::move(modalities)};
    }

    static OpenRouterModelList decode(const json::In& in) {
        OpenRouterModelList list;
        for (const json::In& element : in["data"].array()) list.data.push_back(item(element));
        return list;
    }
};

}  // namespace

OpenRouterClient::OpenRouterClient(ModelHTTP http, APIKey key) : http_(std::move(http)), key_(std::move(key)) {
    // Replaces whatever provider the caller's layer carried.
    http_.provider = ModelProvider::openrouter;
}

HTTPHeaders OpenRouterClient::headers() const { return {{"Authorization", "Bearer " + key_.expose()}}; }

void OpenRouterClient::checkKey(std::stop_token stop) const {
    // The answer is dropped: returning without an exception is the whole result.
    http_.response("GET", keyPath, {}, headers(), HTTPBody::none(), ModelClients::apiTimeout, stop);
}

std::vector<ModelInfo> OpenRouterClient::listModels(ModelCapability capability, std::stop_token stop) const {
    const bool speech = capability == ModelCapability::speech;
    std::vector<QueryItem> query;
    // Speech models must be asked for by this query; text models are listed without one. Both
    // lists are still filtered below.
    if (speech) query.push_back({"output_modalities", "transcription"});
    // The public list: the key is not sent where it is not needed.
    HTTPResponse answer =
        http_.response("GET", openRouterModelsPath, query, {}, HTTPBody::none(), ModelClients::apiTimeout, stop);
    OpenRouterModelList listed = http_.decode<OpenRouterModelList>(answer.body, "models", answer.requestID());
    std::vector<ModelInfo> models;
    // Bound by reference, so that an offered model can be moved out of the local list instead of
    // copied.
    for (auto& [model, modalities] : listed.data) {
        const bool offered =
            speech ? ModelCatalog::offersOpenRouterSpeech(modalities) : ModelCatalog::offersOpenRouter(modalities);
        if (offered) models.push_back(std::move(model));
    }
    return ModelCatalog::sortedByName(std::move(models));
}

GenerateResult OpenRouterClient::generate(const GenerateRequest& request, std::stop_token stop) const {
    HTTPResponse answer =
        http_.response("POST", ChatCompletion::path, {}, headers(), ChatCompletion::body(http_, request, true),
                       limits(ModelProvider::openrouter).generateTimeout, stop);
    // Taken before decoding, so that a decoding failure, an upstream error and the final judgement
    // can all carry the same request ID.
    std::optional<std::string> requestID = answer.requestID();
    OpenRouterCompletion completion = http_.decode<OpenRouterCompletion>(answer.body, "completion", requestID);
    // An upstream failure can arrive inside a 2xx answer; it wins over any choice.
    if (completion.error) {
        // An error with code 429 is thrown as status 429 with the class of 429; an error without a
        // code is thrown as 502.
        const int status = completion.error->code.value_or(unnamedErrorStatus);
        throw ModelError::api(ModelProvider::openrouter, status, ModelError::classOf(status), std::nullopt,
                              std::move(requestID));
    }
    std::optional<ChatCompletion::Choice> first;
    // Later choices are ignored. With an empty list, judge receives no choice at all rather than
    // an empty one.
    if (!completion.choices.empty()) first = std::move(completion.choices.front());
    return ChatCompletion::judge(http_, std::move(first), std::move(requestID));
}

}  // namespace ruvel
