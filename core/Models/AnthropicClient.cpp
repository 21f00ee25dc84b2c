/*
 * Sends each request through http_ with the same two headers and decodes the JSON replies into
 * small local structs. listModels feeds the last id of one page into the request for the next,
 * while generate judges the stop reason before it gathers any text. Errors from http_ are not
 * caught here, so they pass straight to the caller.
 */
#include "Models/AnthropicClient.h"

#include <optional>
#include <string>

#include "JSON/In.h"
#include "JSON/ObjectWriter.h"

namespace ruvel {

namespace {

constexpr std::string_view anthropicModelsPath = "/v1/models";
constexpr std::string_view messagesPath = "/v1/messages";

// Holds the request by reference, so it must not outlive it; generate builds it as a temporary
// within the call that encodes it.
struct MessagesBody {
    const GenerateRequest& request;

    void encode(json::ObjectWriter& w) const {
        w.field("max_tokens", request.maxOutputTokens);
        w.array("messages", [&](json::ArrayWriter& messages) {
            messages.object([&](json::ObjectWriter& message) {
                message.field("content", request.user);
                message.field("role", "user");
            });
        });
        w.field("model", request.model);
        w.field("system", request.system);
    }
};

struct Message {
    struct Block {
        std::string type;
        std::optional<std::string> text;

        // The type is required but the text is not, so a block of another type without text does
        // not make the whole message fail to decode.
        static Block decode(const json::In& in) {
            return {in["type"].string(), in.decodeIfPresent<std::string>("text")};
        }
    };

    std::vector<Block> content;
    std::optional<std::string> stopReason;

    static Message decode(const json::In& in) {
        return {in["content"].decode<std::vector<Block>>(), in.decodeIfPresent<std::string>("stop_reason")};
    }
};

struct ModelPage {
    std::vector<ModelInfo> data;
    std::optional<bool> hasMore;
    std::optional<std::string> lastID;

    // Only the id is required; a model listed without a display name or token limits is still
    // kept.
    static ModelInfo item(const json::In& in) {
        return {in["id"].string(), in.decodeIfPresent<std::string>("display_name"),
                in.decodeIfPresent<std::int64_t>("max_tokens"), in.decodeIfPresent<std::int64_t>("max_input_tokens")};
    }

    static ModelPage decode(const json::In& in) {
        ModelPage page;
        for (const json::In& element : in["data"].array()) page.data.push_back(item(element));
        page.hasMore = in.decodeIfPresent<bool>("has_more");
        page.lastID = in.decodeIfPresent<std::string>("last_id");
        return page;
    }
};

// Only a turn that ended by itself, or at a stop sequence, holds a whole answer.
std::optional<ModelError::AnswerProblem> stopProblem(const std::optional<std::string>& stopReason) {
    using Problem = ModelError::AnswerProblem;
    if (stopReason == "end_turn" || stopReason == "stop_sequence") return std::nullopt;
    if (stopReason == "max_tokens" || stopReason == "model_context_window_exceeded") return Problem::truncated;
    if (stopReason == "refusal") return Problem::refused;
    // Reached by unknown reasons and by a missing one, because an empty optional equals none of
    // the strings above.
    return Problem::failed;
}

}  // namespace

AnthropicClient::AnthropicClient(ModelHTTP http, APIKey key) : http_(std::move(http)), key_(std::move(key)) {
    http_.provider = ModelProvider::anthropic;
}

HTTPHeaders AnthropicClient::headers() const {
    return {{"x-api-key", key_.expose()}, {"anthropic-version", std::string(apiVersion)}};
}

// Asks for a single model to keep the reply small and ignores its content, so a failed check shows
// only as an exception.
void AnthropicClient::checkKey(std::stop_token stop) const {
    http_.response("GET", anthropicModelsPath, {{"limit", "1"}}, headers(), HTTPBody::none(), ModelClients::apiTimeout,
                   stop);
}

std::vector<ModelInfo> AnthropicClient::listModels(ModelCapability capability, std::stop_token stop) const {
    std::vector<ModelInfo> models;
    if (capability != ModelCapability::text) return models;
    std::optional<std::string> cursor;
    // The first request carries no cursor; the second sends the last_id of page one as after_id,
    // and so on. An exception on a later page discards the models gathered so far.
    for (int page = 1; page <= maxModelPages; ++page) {
        std::vector<QueryItem> query{{"limit", "1000"}};
        if (cursor) query.push_back({"after_id", *cursor});
        HTTPResponse answer = http_.response("GET", anthropicModelsPath, query, headers(), HTTPBody::none(),
                                             ModelClients::apiTimeout, stop);
        ModelPage listed = http_.decode<ModelPage>(answer.body, "models", answer.requestID());
        models.insert(models.end(), std::make_move_iterator(listed.data.begin()),
                      std::make_move_iterator(listed.data.end()));
        // A missing has_more counts as the end. A missing last_id must also stop the loop, since
        // there would be no new position to ask from.
        if (listed.hasMore != true || !listed.lastID) break;
        cursor = std::move(listed.lastID);
    }
    return models;
}

GenerateResult AnthropicClient::generate(const GenerateRequest& request, std::stop_token stop) const {
    HTTPResponse answer = http_.response("POST", messagesPath, {}, headers(), http_.jsonBody(MessagesBody{request}),
                                         limits(ModelProvider::anthropic).generateTimeout, stop);
    // Taken before decoding, so that a decoding error can carry the request's id too.
    std::optional<std::string> requestID = answer.requestID();
    Message message = http_.decode<Message>(answer.body, "message", requestID);
    // Comes before the text is joined, so a truncated or refused answer is never returned in part.
    if (auto problem = stopProblem(message.stopReason)) {
        throw ModelError::answer(ModelProvider::anthropic, *problem, std::move(requestID));
    }
    std::string text;
    for (const auto& block : message.content) {
        // Text blocks are joined in order with nothing between them: "Hel" and "lo" give "Hello".
        // Other blocks are skipped, so the text can still be empty when it reaches http_.answer.
        if (block.type == "text" && block.text) text += *block.text;
    }
    return http_.answer(std::move(text), std::move(requestID));
}

}  // namespace ruvel
