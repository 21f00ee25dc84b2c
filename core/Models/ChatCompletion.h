#pragma once
// The chat-completions dialect that OpenRouter and local model servers share:
// the request body of one generation and the judgement of an answer's first
// choice. Failures are ModelErrors naming the layer's provider.

#include <optional>
#include <string>
#include <vector>

#include "HTTP/HTTPBody.h"
#include "Models/ModelClient.h"
#include "Models/ModelHTTP.h"

namespace ruvel::ChatCompletion {

inline constexpr std::string_view path = "/v1/chat/completions";

// "max_tokens", "messages" (the system message, then the user message),
// "model" and, when asked, the provider preference "data_collection": "deny".
HTTPBody body(const ModelHTTP& http, const GenerateRequest& request, bool denyDataCollection);

// The first choice of an answer as the dialects read it.
struct Choice {
    std::optional<std::string> finishReason;
    std::string content;                 // empty when the message or its content is missing
    std::optional<std::string> refusal;  // only where the dialect reads it
};

// No choice: `failed`. Finish reason "stop": the content, but `refused` when
// it is empty beside a non-empty refusal, and `empty` when it is blank;
// "length": `truncated`; "content_filter": `refused`; anything else, letter
// case included, `failed`.
GenerateResult judge(const ModelHTTP& http, std::optional<Choice> first, std::optional<std::string> requestID);

}  // namespace ruvel::ChatCompletion
