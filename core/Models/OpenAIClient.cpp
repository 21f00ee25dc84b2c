/*
 * Speaks two OpenAI endpoints through the shared HTTP layer: the model list, used for both the key
 * check and the listing, and the responses endpoint for generation. The small structs describe the
 * JSON on each side, with encode for the request and decode for the answers. A generation passes
 * through a fixed series of checks, first status, then refusal, then text, and the first that
 * fails decides which problem is reported. The client changes none of its own state after
 * construction.
 */
#include "Models/OpenAIClient.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "JSON/In.h"
#include "JSON/ObjectWriter.h"
#include "Models/ModelCatalog.h"

namespace ruvel {

namespace {

constexpr std::string_view openAIModelsPath = "/v1/models";
constexpr std::string_view responsesPath = "/v1/responses";

// Borrows the request, so it must not outlive it; generate() builds one as a temporary and encodes
// it within the same expression.
struct ResponsesBody {
    const GenerateRequest& request;

    void encode(json::ObjectWriter& w) const {
        w.field("input", request.user);
        w.field("instructions", request.system);
        w.field("max_output_tokens", request.maxOutputTokens);
        w.field("model", request.model);
        w.field("store", false);
    }
};

// Only the fields that generate() judges are read. Absent content or output becomes an empty list,
// so such an answer gets past decoding and is judged by its status and text instead.
struct Response {
    struct Part {
        std::string type;
        std::optional<std::string> text;

        static Part decode(const json::In& in) {
            return {in["type"].string(), in.decodeIfPresent<std::string>("text")};
        }
    };
    struct Item {
        std::string type;
        std::vector<Part> content;

        static Item decode(const json::In& in) {
            return {in["type"].string(),
                    in.decodeIfPresent<std::vector<Part>>("content").value_or(std::vector<Part>{})};
        }
    };

    std::optional<std::string> status;
    std::optional<std::string> incompleteReason;
    std::vector<Item> output;

    static Response decode(const json::In& in) {
        Response response;
        response.status = in.decodeIfPresent<std::string>("status");
        // The reason sits one level down and is looked up only when incomplete_details is there;
        // otherwise it stays empty, which generate() treats as a truncated answer.
        if (auto details = in.optional("incomplete_details")) {
            response.incompleteReason = details->decodeIfPresent<std::string>("reason");
        }
        response.output = in.decodeIfPresent<std::vector<Item>>("output").value_or(std::vector<Item>{});
        return response;
    }
};

struct OpenAIModelList {
    struct Item {
        std::string id;
        std::optional<std::int64_t> created;

        static Item decode(const json::In& in) {
            return {in["id"].string(), in.decodeIfPresent<std::int64_t>("created")};
        }
    };

    std::vector<Item> data;

    static OpenAIModelList decode(const json::In& in) { return {in["data"].decode<std::vector<Item>>()}; }
};

// A strict weak order on every list: a missing creation time counts as 0.
bool newerFirst(const OpenAIModelList::Item& a, const OpenAIModelList::Item& b) {
    const std::int64_t aCreated = a.created.value_or(0);
    const std::int64_t bCreated = b.created.value_or(0);
    // With b created at 200, a at 200 and c without a time, the order is a, b, c: the tie goes to
    // the smaller id, and c counts as oldest.
    if (aCreated != bCreated) return aCreated > bCreated;
    return a.id < b.id;
}

}  // namespace

OpenAIClient::OpenAIClient(ModelHTTP http, APIKey key) : http_(std::move(http)), key_(std::move(key)) {
    // Overwrites whatever provider the caller's layer carried, because that layer puts its own
    // provider into the errors it throws.
    http_.provider = ModelProvider::openai;
}

HTTPHeaders OpenAIClient::headers() const { return {{"Authorization", "Bearer " + key_.expose()}}; }

void OpenAIClient::checkKey(std::stop_token stop) const {
    // The answer is dropped on purpose: response() throws for any status that is not a success, so
    // returning normally is the positive result.
    http_.response("GET", openAIModelsPath, {}, headers(), HTTPBody::none(), ModelClients::apiTimeout, stop);
}

std::vector<ModelInfo> OpenAIClient::listModels(ModelCapability capability, std::stop_token stop) const {
    HTTPResponse answer =
        http_.response("GET", openAIModelsPath, {}, headers(), HTTPBody::none(), ModelClients::apiTimeout, stop);
    OpenAIModelList listed = http_.decode<OpenAIModelList>(answer.body, "models", answer.requestID());
    const auto offered =
        capability == ModelCapability::text ? ModelCatalog::offersOpenAI : ModelCatalog::offersOpenAISpeech;
    // Filtering comes before sorting, so only models that the catalog offers for this capability
    // are ordered and returned.
    std::erase_if(listed.data, [&](const OpenAIModelList::Item& item) { return !offered(item.id); });
    std::stable_sort(listed.data.begin(), listed.data.end(), newerFirst);
    std::vector<ModelInfo> models;
    models.reserve(listed.data.size());
    // Moves the ids out, so this must come after the sort, which still compares them.
    for (auto& item : listed.data) models.push_back({std::move(item.id), std::nullopt, std::nullopt, std::nullopt});
    return models;
}

GenerateResult OpenAIClient::generate(const GenerateRequest& request, std::stop_token stop) const {
    using Problem = ModelError::AnswerProblem;
    HTTPResponse answer = http_.response("POST", responsesPath, {}, headers(), http_.jsonBody(ResponsesBody{request}),
                                         limits(ModelProvider::openai).generateTimeout, stop);
    // Kept as a local because it is needed by the decoding error, by each failure below and by the
    // final result, which moves it away last.
    std::optional<std::string> requestID = answer.requestID();
    Response response = http_.decode<Response>(answer.body, "response", requestID);

    std::vector<Response::Part> parts;
    for (auto& item : response.output) {
        // Flattens the parts of all message items into one list in output order; items of any
        // other type are skipped, so their content never reaches the text.
        if (item.type == "message") parts.insert(parts.end(), item.content.begin(), item.content.end());
    }
    auto fail = [&](Problem problem) { return ModelError::answer(ModelProvider::openai, problem, requestID); };
    // An absent status equals neither string, so it passes this test and fails the next one as
    // Problem::failed. Here "content_filter" counts as a refusal, and any other reason, or none,
    // as truncation.
    if (response.status == "incomplete") {
        throw fail(response.incompleteReason == "content_filter" ? Problem::refused : Problem::truncated);
    }
    if (response.status != "completed") throw fail(Problem::failed);
    // A refusal beside text still refuses: the text is not the answer asked for.
    if (std::any_of(parts.begin(), parts.end(), [](const Response::Part& part) { return part.type == "refusal"; })) {
        throw fail(Problem::refused);
    }
    std::string text;
    for (const auto& part : parts) {
        // Joined without a separator, so the parts "Hel" and "lo" give "Hello". Parts of other
        // types, or without text, add nothing.
        if (part.type == "output_text" && part.text) text += *part.text;
    }
    // If no part supplied text, the string is still empty here and answer() throws the empty
    // problem.
    return http_.answer(std::move(text), std::move(requestID));
}

}  // namespace ruvel
