/*
 * Turns a generation request into the JSON body to send, and the first choice of the decoded
 * answer into a result or a thrown ModelError. A client sends what body() gives, decodes the
 * answer into a Choice and hands that to judge() with the request id. Nothing is kept between the
 * two calls.
 */
#include "Models/ChatCompletion.h"

#include "JSON/ObjectWriter.h"

namespace ruvel::ChatCompletion {

namespace {

struct Body {
    // Borrowed, not copied: a Body must be encoded while the caller's request is still alive.
    const GenerateRequest& request;
    bool denyDataCollection;

    void encode(json::ObjectWriter& w) const {
        w.field("max_tokens", request.maxOutputTokens);
        w.array("messages", [&](json::ArrayWriter& messages) {
            messages.object([&](json::ObjectWriter& message) {
                message.field("content", request.system);
                message.field("role", "system");
            });
            messages.object([&](json::ObjectWriter& message) {
                message.field("content", request.user);
                message.field("role", "user");
            });
        });
        w.field("model", request.model);
        if (denyDataCollection) {
            w.object("provider", [](json::ObjectWriter& provider) { provider.field("data_collection", "deny"); });
        }
    }
};

}  // namespace

HTTPBody body(const ModelHTTP& http, const GenerateRequest& request, bool denyDataCollection) {
    return http.jsonBody(Body{request, denyDataCollection});
}

GenerateResult judge(const ModelHTTP& http, std::optional<Choice> first, std::optional<std::string> requestID) {
    using Problem = ModelError::AnswerProblem;
    // Reads requestID by reference, so each failure carries it; the id is moved away only in the
    // final return, after the last use of this lambda.
    auto fail = [&](Problem problem) { return ModelError::answer(http.provider, problem, requestID); };
    if (!first) throw fail(Problem::failed);
    if (first->finishReason == "length") throw fail(Problem::truncated);
    if (first->finishReason == "content_filter") throw fail(Problem::refused);
    // A missing finish reason compares unequal to "stop", so it fails here too.
    if (first->finishReason != "stop") throw fail(Problem::failed);
    // Only an empty content gives way to the refusal; a blank one is an empty answer.
    if (first->content.empty() && first->refusal && !first->refusal->empty()) throw fail(Problem::refused);
    return http.answer(std::move(first->content), std::move(requestID));
}

}  // namespace ruvel::ChatCompletion
