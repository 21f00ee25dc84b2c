/*
 * Classifies failed calls to a model provider and gives the error its class, code and text.
 * fromResponse() passes status and body to classify(), which looks for a code in the body, lets a
 * known code decide the class and otherwise falls back to classOf(). The outcome is stored as one
 * of four variant cases, and the accessors answer according to the case held. The lookup helpers
 * pass null along for absent members, so an oddly shaped body ends in no code instead of a
 * failure.
 */
#include "Models/ModelError.h"

#include <algorithm>

#include "Base/Ascii.h"
#include "Base/Overloaded.h"
#include "JSON/DecodingError.h"
#include "JSON/In.h"
#include "JSON/JSONValue.h"

namespace ruvel {

namespace {

using json::JSONValue;

// The body as a tree, or none when it is too large or no JSON.
std::optional<JSONValue> parsedBody(std::string_view body) {
    // Checked before parsing, so that a huge body costs no parsing work; one of exactly 1048576
    // bytes is still read.
    if (body.size() > ModelError::maxClassifiedBodyBytes) return std::nullopt;
    try {
        return json::In::parse(body).value();
    } catch (const json::DecodingError&) {
        // An HTML error page ends here, for example, and its status still gives a class.
        return std::nullopt;
    }
}

// The member `key` of an object; none for a missing member or a non-object.
const JSONValue* member(const JSONValue* object, std::string_view key) {
    // Null is accepted so that lookups can be chained without checks between them. The returned
    // pointer points into the caller's tree and is good only while that tree lives. Of duplicate
    // members the first one wins.
    if (!object || object->kind() != JSONValue::Kind::object) return nullptr;
    for (const auto& m : object->asObject()) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

// The gate for text taken from a body: a sentence with spaces, a number or an overlong string
// gives none, so it cannot reach an error's code or request id.
std::optional<std::string> identifier(const JSONValue* value) {
    if (!value || value->kind() != JSONValue::Kind::string || !ModelError::isIdentifier(value->asString())) {
        return std::nullopt;
    }
    return value->asString();
}

// Lowers only the text, so the needle must already be lower case; letters beyond ASCII must match
// exactly.
bool containsIgnoringCase(std::string_view text, std::string_view lowerNeedle) {
    auto found = std::search(text.begin(), text.end(), lowerNeedle.begin(), lowerNeedle.end(),
                             [](char a, char b) { return asciiLowered(a) == b; });
    return found != text.end();
}

// Codes that say more than their status. "insufficient_quota" with status 429 gives quota, where
// the status alone would give transient. None means that the status decides.
std::optional<ModelError::Class> classOfCode(std::string_view code) {
    if (code == "billing_error" || code == "insufficient_quota" || code == ModelError::creditBalanceCode) {
        return ModelError::Class::quota;
    }
    if (code == "too_long") return ModelError::Class::rejected;
    return std::nullopt;
}

std::string withRequestID(std::string text, const std::optional<std::string>& requestID) {
    if (requestID) text += " (request id " + *requestID + ")";
    return text;
}

}  // namespace

ModelError::Class errorClass(ModelError::AnswerProblem problem) {
    using P = ModelError::AnswerProblem;
    return problem == P::refused || problem == P::tooLong ? ModelError::Class::rejected : ModelError::Class::transient;
}

bool ModelError::isIdentifier(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    // Spelled-out ranges keep the test independent of the locale and of whether char is signed.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
    });
}

// The order matters: the single codes must be tested before the "below 500" rule, which would make
// 401, 402, 408 and 429 rejected. So 429 is transient, 404 rejected and 503 transient.
ModelError::Class ModelError::classOf(int status) {
    if (status == 401 || status == 403) return Class::key;
    if (status == 402) return Class::quota;
    if (status == 408 || status == 429) return Class::transient;
    if (status < 500) return Class::rejected;
    return Class::transient;
}

// Finds the code first and the class second, because a code from the body can overrule the status.
// The pointers below lead into `top`, so they must stay inside its block; code and requestID are
// copies and outlive it.
ModelError::Classified ModelError::classify(ModelProvider provider, int status, std::string_view body) {
    std::optional<std::string> code;
    std::optional<std::string> requestID;
    // ElevenLabs and OpenRouter bodies are never read: the status decides.
    if (provider != ModelProvider::elevenlabs && provider != ModelProvider::openrouter) {
        const std::optional<JSONValue> top = parsedBody(body);
        const JSONValue* topObject = top && top->kind() == JSONValue::Kind::object ? &*top : nullptr;
        const JSONValue* errorObject = member(topObject, "error");
        // An "error" that is a plain string counts as absent, which leaves the code unset.
        if (errorObject && errorObject->kind() != JSONValue::Kind::object) errorObject = nullptr;

        if (provider == ModelProvider::anthropic) {
            code = identifier(member(errorObject, "type"));
            requestID = identifier(member(topObject, "request_id"));
            const JSONValue* message = member(errorObject, "message");
            // An exhausted balance comes as a plain invalid request, which status 400 would make
            // rejected. Finding the phrase replaces the code with the program's own, which
            // classOfCode() turns into quota; the message is searched but never kept.
            if (status == 400 && code == "invalid_request_error" && message &&
                message->kind() == JSONValue::Kind::string &&
                containsIgnoringCase(message->asString(), "credit balance")) {
                code = std::string(creditBalanceCode);
            }
        } else {
            code = identifier(member(errorObject, "code"));
            // The type steps in when "code" is missing or unfit. For a local server's {"code":
            // 400, "type": "exceed_context_size_error"} the number is no identifier, the type is
            // taken, and the step below turns it into "too_long".
            if (!code) code = identifier(member(errorObject, "type"));
            if (provider == ModelProvider::local && code &&
                std::find(contextOverflowCodes.begin(), contextOverflowCodes.end(), *code) !=
                    contextOverflowCodes.end()) {
                // One shared code for both spellings; it gives rejected even when the server
                // answers with a 500, which would otherwise be transient.
                code = "too_long";
            }
        }
    }

    std::optional<Class> fromCode = code ? classOfCode(*code) : std::nullopt;
    Class errorClass = fromCode.value_or(classOf(status));
    // A provider that needs no key has neither key nor quota to put right, so a 401 or 402 from it
    // becomes rejected. Only the class changes: the code stays as found.
    if (!needsKey(provider) && (errorClass == Class::quota || errorClass == Class::key)) errorClass = Class::rejected;
    return {errorClass, std::move(code), std::move(requestID)};
}

ModelError ModelError::fromResponse(ModelProvider provider, int status, std::string_view body,
                                    std::optional<std::string> headerRequestID) {
    // The header's request id serves wherever the body gave none, which is so for each provider
    // but Anthropic.
    Classified classified = classify(provider, status, body);
    return api(provider, status, classified.errorClass, std::move(classified.code),
               classified.requestID ? std::move(classified.requestID) : std::move(headerRequestID));
}

ModelProvider ModelError::provider() const {
    // Relies on each case having a `provider` field; a new case needs one too.
    return std::visit([](const auto& c) { return c.provider; }, value_);
}

ModelError::Class ModelError::errorClass() const {
    // Only the api case stores its class. The others derive it here, and a case added to the
    // variant without a handler does not compile.
    return std::visit(Overloaded{
                          [](const API& c) { return c.errorClass; },
                          [](const Network&) { return Class::transient; },
                          [](const Parse&) { return Class::transient; },
                          [](const Answer& c) { return ruvel::errorClass(c.problem); },
                      },
                      value_);
}

std::string ModelError::code() const {
    // An api error without a code still gets one from its status: 503 gives "http_503". Network
    // failures are reduced to two codes, timeout and all the rest.
    return std::visit(Overloaded{
                          [](const API& c) { return c.code.value_or("http_" + std::to_string(c.status)); },
                          [](const Network& c) {
                              return std::string(c.kind == TransportError::Kind::timeout ? "timeout" : "network_error");
                          },
                          [](const Parse&) { return std::string("unexpected_response"); },
                          [](const Answer& c) { return std::string(answerProblemTable.toRaw(c.problem)); },
                      },
                      value_);
}

std::optional<int> ModelError::status() const {
    if (const auto* c = std::get_if<API>(&value_)) return c->status;
    return std::nullopt;
}

std::optional<std::string> ModelError::requestID() const {
    return std::visit(Overloaded{
                          [](const API& c) { return c.requestID; },
                          [](const Network&) { return std::optional<std::string>(); },
                          [](const Parse& c) { return c.requestID; },
                          [](const Answer& c) { return c.requestID; },
                      },
                      value_);
}

bool ModelError::isConnectionFailure() const {
    // get_if gives null for the other three cases, so an error answer is never a connection
    // failure; neither is a timeout.
    const auto* c = std::get_if<Network>(&value_);
    return c && c->kind == TransportError::Kind::cannotConnect;
}

// Called by the constructor once value_ is set, and needs it set, since both the name and the text
// come from the stored case. An api error reads "<name> returned HTTP 429 (insufficient_quota)
// (request id abc)", each bracket appearing only when its value is present.
std::string ModelError::describe() const {
    const std::string name(displayName(provider()));
    return std::visit(
        Overloaded{
            [&](const API& c) {
                std::string text = name + " returned HTTP " + std::to_string(c.status);
                if (c.code) text += " (" + *c.code + ")";
                return withRequestID(std::move(text), c.requestID);
            },
            [&](const Network& c) { return "network error talking to " + name + ": " + c.message; },
            [&](const Parse& c) {
                return withRequestID("unexpected " + c.what + " response from " + name + ": " + c.message, c.requestID);
            },
            [&](const Answer& c) {
                return withRequestID(
                    "unusable answer from " + name + " (" + std::string(answerProblemTable.toRaw(c.problem)) + ")",
                    c.requestID);
            },
        },
        value_);
}

}  // namespace ruvel
