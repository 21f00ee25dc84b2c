/*
 * Imitates the HTTP interfaces of several language-model services, so that clients can be tested
 * over real requests. Each constructor sets default models and registers routes; a generation
 * route checks the key where one is needed, reads the body into a SeenGeneration, asks the
 * standing replier for a text and wraps it in that service's answer format. Replier and model
 * lists sit behind shared pointers that the routes copy, and the mutex in the standing state
 * guards both. The functions that build bodies keep no state, so they also serve to make answers
 * by hand.
 */
#include "Support/FakeModelServices.h"

#include <algorithm>
#include <charconv>

#include "JSON/DecodingError.h"
#include "JSON/In.h"
#include "JSON/JSONValue.h"
#include "JSON/JSONWriter.h"

namespace ruvel::test {

namespace {

using json::JSONValue;

JSONValue string(std::string_view text) { return JSONValue::string(std::string(text)); }
// The number is handed over as decimal digits, so a 64-bit value is not rounded through a double
// here.
JSONValue integer(std::int64_t value) { return JSONValue::number(std::to_string(value)); }
JSONValue optionalString(const std::optional<std::string>& value) { return value ? string(*value) : JSONValue::null(); }
JSONValue optionalInteger(const std::optional<std::int64_t>& value) {
    return value ? integer(*value) : JSONValue::null();
}

// Members whose value is null are left out, as the services do.
JSONValue object(std::vector<JSONValue::Member> members) {
    // This is what lets callers pass an absent optional straight in: a model without a name yields
    // no "display_name" at all, not a null one. Just this object's own members are checked; a null
    // inside an array would stay.
    std::erase_if(members, [](const JSONValue::Member& member) { return member.value.isNull(); });
    return JSONValue::object(std::move(members));
}

std::string text(const JSONValue& value) {
    std::string out;
    json::JSONWriter::write(value, false, 0, out);
    return out;
}

const std::vector<std::pair<std::string, std::string>> fakeJsonHeaders = ScriptedReply::jsonHeaders("req_fake");

// The value of a query item; the fakes' ids need no percent-decoding.
std::optional<std::string> queryValue(const RecordedRequest& request, std::string_view name) {
    auto mark = request.target.find('?');
    if (mark == std::string::npos) return std::nullopt;
    std::string_view query = std::string_view(request.target).substr(mark + 1);
    while (!query.empty()) {
        std::string_view item = query.substr(0, query.find('&'));
        // Drops the item and the "&" after it. The last item has no "&", so min() keeps the cut
        // within the view; for "a=1&b=2" the cuts are 4 and then 3 characters.
        query.remove_prefix(std::min(query.size(), item.size() + 1));
        auto equals = item.find('=');
        if (item.substr(0, equals) == name) {
            // An item without "=" counts as present with an empty value, which differs from the
            // nullopt for a missing one. The first of several items with the same name wins.
            return std::string(equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1));
        }
    }
    return std::nullopt;
}

bool hasBearer(const RecordedRequest& request, std::string_view key) {
    return request.headers.value("Authorization") == "Bearer " + std::string(key);
}

ScriptedReply badRequest() {
    return ScriptedReply::answer(400, R"({"error":{"type":"invalid_request_error","message":"unreadable body"}})",
                                 fakeJsonHeaders);
}

// Reads a generation with `read`; an unreadable body is answered 400.
template <class Read, class Answer>
ScriptedReply generation(const RecordedRequest& request, Read read, Answer answer) {
    // Reading alone is inside the try block. A DecodingError thrown later, while the answer is
    // made, is not turned into a 400 and goes on to the caller.
    SeenGeneration seen;
    try {
        seen = read(json::In::parse(request.body));
    } catch (const json::DecodingError&) {
        return badRequest();
    }
    return answer(seen);
}

SeenGeneration chatGeneration(const json::In& body) {
    auto messages = body["messages"].array();
    // The count is checked before the two fixed indexes below are used. The first message is taken
    // as the system text and the second as the user text by position; their "role" is not looked
    // at.
    if (messages.size() != 2) body["messages"].corrupted("a system and a user message");
    return {body["model"].string(), messages[0]["content"].string(), messages[1]["content"].string(),
            body["max_tokens"].int64()};
}

}  // namespace

void FakeModelService::setReplier(Replier replier) {
    // Routes hold the same standing state, so a new replier takes effect for generations that have
    // not yet copied the old one, even while the server is running.
    std::lock_guard lock(standing_->mutex);
    standing_->replier = std::move(replier);
}

std::string FakeModelService::Standing::reply(const SeenGeneration& generation) {
    // The replier is copied under the lock and called after it. It may therefore call setReplier()
    // or take long without blocking the other routes; calling it with the mutex held would
    // deadlock in the first case.
    Replier copy;
    {
        std::lock_guard lock(mutex);
        copy = replier;
    }
    return copy(generation);
}

// Anthropic

FakeAnthropic::FakeAnthropic() {
    *models_ = {{"claude-fake-1", "Claude Fake 1", 64000, 200000}, {"claude-fake-0", "Claude Fake 0", 8192, 200000}};
    // Returns the refusal to send, or nullopt when the key is right, so each route can begin with
    // the same two-step check. It captures nothing and can be copied into the routes.
    auto rejected = [](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (request.headers.value("x-api-key") == std::string(key)) return std::nullopt;
        return ScriptedReply::answer(
            401,
            R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"},"request_id":"req_fake_401"})",
            fakeJsonHeaders);
    };
    // The lambda takes copies of the shared pointers rather than `this`, so the state it uses
    // lives as long as the route does, and a later setModels() is seen through the same list.
    server.route("GET", "/v1/models", [rejected, standing = standing_, models = models_](const RecordedRequest& r) {
        if (auto refusal = rejected(r)) return *refusal;
        std::vector<ModelInfo> all;
        {
            std::lock_guard lock(standing->mutex);
            // Working on a copy keeps the paging below consistent if the list is replaced
            // meanwhile.
            all = *models;
        }
        std::size_t limit = 20;
        // from_chars leaves limit untouched when the text is not a number, so "limit=x" still
        // means 20.
        if (auto text = queryValue(r, "limit")) std::from_chars(text->data(), text->data() + text->size(), limit);
        std::size_t start = 0;
        // The page starts one past the named model: with the two default models,
        // after_id=claude-fake-1 gives start 1. An unknown id runs the search to 2 and the
        // increment to 3, past the end, which yields an empty page with nothing more to come.
        if (auto after = queryValue(r, "after_id")) {
            while (start < all.size() && all[start].id != *after) ++start;
            ++start;
        }
        std::vector<ModelInfo> page;
        // A limit of 0 is raised to 1, so a page is empty just when no models are left from start
        // on, and a client that follows the pages keeps advancing.
        for (std::size_t i = start; i < all.size() && page.size() < std::max<std::size_t>(limit, 1); ++i) {
            page.push_back(all[i]);
        }
        // With the default models and limit=1, the first page gives 0 + 1 < 2, so more is true;
        // the next gives 1 + 1 < 2, so it is false.
        const bool more = start + page.size() < all.size();
        // An empty page has no last id, and the field is then left out of the body.
        std::optional<std::string> last = page.empty() ? std::nullopt : std::optional(page.back().id);
        return ScriptedReply::answer(200, modelPage(page, more, last), fakeJsonHeaders);
    });
    server.route("POST", "/v1/messages", [rejected, standing = standing_](const RecordedRequest& r) {
        if (auto refusal = rejected(r)) return *refusal;
        auto read = [](const json::In& body) {
            return SeenGeneration{body["model"].string(), body["system"].string(),
                                  body["messages"].array().at(0)["content"].string(), body["max_tokens"].int64()};
        };
        // The reply is made without holding the mutex, since standing->reply() locks it itself.
        // Capturing by reference is enough because the answer is called before generation()
        // returns.
        return generation(r, read, [&](const SeenGeneration& seen) {
            return ScriptedReply::answer(200, message({{"text", standing->reply(seen)}}, "end_turn"), fakeJsonHeaders);
        });
    });
}

void FakeAnthropic::setModels(std::vector<ModelInfo> models) { set(models_, std::move(models)); }

std::string FakeAnthropic::message(const std::vector<std::pair<std::string, std::optional<std::string>>>& blocks,
                                   std::optional<std::string> stopReason) {
    JSONValue::Array content;
    for (const auto& [type, blockText] : blocks) {
        // A block without text keeps just its type, so {"thinking", nullopt} becomes
        // {"type":"thinking"}. This allows blocks that a client has to skip.
        content.push_back(object({{"type", string(type)}, {"text", optionalString(blockText)}}));
    }
    return text(object({{"id", string("msg_fake")},
                        {"type", string("message")},
                        {"role", string("assistant")},
                        {"content", JSONValue::array(std::move(content))},
                        {"stop_reason", optionalString(stopReason)}}));
}

// hasMore and lastID are optional so that a test can also build a page that lacks them; an absent
// hasMore leaves the field out, whereas false is written.
std::string FakeAnthropic::modelPage(const std::vector<ModelInfo>& models, std::optional<bool> hasMore,
                                     std::optional<std::string> lastID) {
    JSONValue::Array data;
    for (const auto& model : models) {
        data.push_back(object({{"type", string("model")},
                               {"id", string(model.id)},
                               {"display_name", optionalString(model.name)},
                               {"max_tokens", optionalInteger(model.maxOutputTokens)},
                               {"max_input_tokens", optionalInteger(model.maxInputTokens)}}));
    }
    return text(object({{"data", JSONValue::array(std::move(data))},
                        {"has_more", hasMore ? JSONValue::boolean(*hasMore) : JSONValue::null()},
                        {"last_id", optionalString(lastID)}}));
}

// OpenAI

FakeOpenAI::FakeOpenAI() {
    *models_ = {{"gpt-fake-2", 1700000200}, {"gpt-fake-1", 1700000100}, {"whisper-1", 1600000000}};
    auto rejected = [](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (hasBearer(request, key)) return std::nullopt;
        return ScriptedReply::answer(
            401,
            R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","code":"invalid_api_key"}})",
            fakeJsonHeaders);
    };
    server.route("GET", "/v1/models", [rejected, standing = standing_, models = models_](const RecordedRequest& r) {
        if (auto refusal = rejected(r)) return *refusal;
        // The lock is held while the body is built, as the list is read in place here instead of
        // being copied. modelList() takes no lock, so this cannot deadlock.
        std::lock_guard lock(standing->mutex);
        return ScriptedReply::answer(200, modelList(*models), fakeJsonHeaders);
    });
    server.route("POST", "/v1/responses", [rejected, standing = standing_](const RecordedRequest& r) {
        if (auto refusal = rejected(r)) return *refusal;
        // This interface carries the system text in "instructions" and the user text as a plain
        // string in "input"; an input given as a list of messages is not what string() asks for.
        auto read = [](const json::In& body) {
            return SeenGeneration{body["model"].string(), body["instructions"].string(), body["input"].string(),
                                  body["max_output_tokens"].int64()};
        };
        return generation(r, read, [&](const SeenGeneration& seen) {
            return ScriptedReply::answer(200, completed({standing->reply(seen)}), fakeJsonHeaders);
        });
    });
}

void FakeOpenAI::setModels(std::vector<Model> models) { set(models_, std::move(models)); }

std::string FakeOpenAI::completed(const std::vector<std::string>& texts) {
    JSONValue::Array parts;
    // Each text becomes its own part of one message: {"a", "b"} gives a single output item with
    // two "output_text" parts, which a client has to join.
    for (const auto& part : texts) parts.push_back(object({{"type", string("output_text")}, {"text", string(part)}}));
    JSONValue item = object(
        {{"type", string("message")}, {"role", string("assistant")}, {"content", JSONValue::array(std::move(parts))}});
    return text(object({{"id", string("resp_fake")},
                        {"status", string("completed")},
                        {"output", JSONValue::array({std::move(item)})}}));
}

std::string FakeOpenAI::modelList(const std::vector<Model>& models) {
    JSONValue::Array data;
    for (const auto& model : models) {
        // The creation time is optional; without one, the entry has no "created" member.
        data.push_back(object(
            {{"id", string(model.id)}, {"object", string("model")}, {"created", optionalInteger(model.created)}}));
    }
    return text(object({{"object", string("list")}, {"data", JSONValue::array(std::move(data))}}));
}

// OpenRouter

FakeOpenRouter::FakeOpenRouter() {
    *models_ = {
        {"vendor/fake-text", "Fake Text", 128000, 16384, std::vector<std::string>{"text"}},
        {"vendor/fake-scribe", "Fake Scribe", std::nullopt, std::nullopt, std::vector<std::string>{"transcription"}}};
    auto rejected = [](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (hasBearer(request, key)) return std::nullopt;
        return ScriptedReply::answer(401, R"({"error":{"message":"No auth credentials found","code":401}})",
                                     fakeJsonHeaders);
    };
    // Model listing below asks for no key, so this route is how a client can test a key without
    // generating anything.
    server.route("GET", "/v1/key", [rejected](const RecordedRequest& r) {
        if (auto refusal = rejected(r)) return *refusal;
        // The body is a literal and does not pass through object(), so its null "limit" is really
        // sent.
        return ScriptedReply::answer(200, R"({"data":{"label":"sk-or-...key","usage":0,"limit":null}})",
                                     fakeJsonHeaders);
    });
    // No refusal check here: the list is served with a wrong key or none.
    server.route("GET", "/v1/models", [standing = standing_, models = models_](const RecordedRequest& r) {
        std::vector<OpenRouterModel> listed;
        {
            std::lock_guard lock(standing->mutex);
            listed = *models;
        }
        // Just this one value filters. Without the item, or with another value, the full list is
        // sent. With the default models, "transcription" leaves vendor/fake-scribe alone.
        if (queryValue(r, "output_modalities") == "transcription") {
            std::erase_if(listed, [](const OpenRouterModel& model) {
                const auto& modalities = model.outputModalities;
                // A model that does not state its modalities is dropped from the filtered list,
                // and the null test must come first, before the pointer is followed.
                return !modalities ||
                       std::find(modalities->begin(), modalities->end(), "transcription") == modalities->end();
            });
        }
        return ScriptedReply::answer(200, modelList(listed), fakeJsonHeaders);
    });
    server.route("POST", "/v1/chat/completions", [rejected, standing = standing_](const RecordedRequest& r) {
        if (auto refusal = rejected(r)) return *refusal;
        return generation(r, chatGeneration, [&](const SeenGeneration& seen) {
            return ScriptedReply::answer(200, chatCompletion(standing->reply(seen), "stop"), fakeJsonHeaders);
        });
    });
}

void FakeOpenRouter::setModels(std::vector<OpenRouterModel> models) { set(models_, std::move(models)); }

std::string FakeOpenRouter::modelList(const std::vector<OpenRouterModel>& models) {
    JSONValue::Array data;
    for (const auto& model : models) {
        // Stays null, and so is left out, when the modalities are unknown. A list that is present
        // but empty is still written as an empty array, which keeps the two cases apart.
        JSONValue architecture = JSONValue::null();
        if (model.outputModalities) {
            JSONValue::Array modalities;
            for (const auto& modality : *model.outputModalities) modalities.push_back(string(modality));
            architecture = object({{"output_modalities", JSONValue::array(std::move(modalities))}});
        }
        // The whole "top_provider" object is left out when there is no limit, so clients see no
        // empty object.
        JSONValue top = model.maxCompletionTokens
                            ? object({{"max_completion_tokens", integer(*model.maxCompletionTokens)}})
                            : JSONValue::null();
        data.push_back(object({{"id", string(model.id)},
                               {"name", optionalString(model.name)},
                               {"context_length", optionalInteger(model.contextLength)},
                               {"architecture", std::move(architecture)},
                               {"top_provider", std::move(top)}}));
    }
    return text(object({{"data", JSONValue::array(std::move(data))}}));
}

// Local server

FakeLocalServer::FakeLocalServer() {
    *ids_ = {"fake-local-7b", "Fake-Local-3b"};
    // The request is ignored, key included: this server lists its models to anyone who asks.
    server.route("GET", "/v1/models", [standing = standing_, ids = ids_](const RecordedRequest&) {
        std::lock_guard lock(standing->mutex);
        return ScriptedReply::answer(200, modelList(*ids), fakeJsonHeaders);
    });
    server.route("POST", "/v1/chat/completions", [standing = standing_](const RecordedRequest& r) {
        // Shares the body format with the OpenRouter route, but checks no key first.
        return generation(r, chatGeneration, [&](const SeenGeneration& seen) {
            return ScriptedReply::answer(200, chatCompletion(standing->reply(seen), "stop"), fakeJsonHeaders);
        });
    });
}

void FakeLocalServer::setModels(std::vector<std::string> ids) { set(ids_, std::move(ids)); }

std::string FakeLocalServer::modelList(const std::vector<std::string>& ids) {
    JSONValue::Array data;
    // An entry has just an id and a type, with no name or token limits, so a client must manage
    // without them.
    for (const auto& id : ids) data.push_back(object({{"id", string(id)}, {"object", string("model")}}));
    return text(object({{"object", string("list")}, {"data", JSONValue::array(std::move(data))}}));
}

std::string chatCompletion(std::optional<std::string> content, std::optional<std::string> finishReason) {
    // Without content the message has a role alone, and without finishReason the choice lacks that
    // field, which lets a test build incomplete answers. An empty string is not the same: it is
    // written as "".
    JSONValue message = object({{"role", string("assistant")}, {"content", optionalString(content)}});
    JSONValue choice = object(
        {{"index", integer(0)}, {"message", std::move(message)}, {"finish_reason", optionalString(finishReason)}});
    return text(object({{"id", string("gen-fake")}, {"choices", JSONValue::array({std::move(choice)})}}));
}

}  // namespace ruvel::test
