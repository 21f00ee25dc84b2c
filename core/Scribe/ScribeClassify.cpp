/*
 * Decides what kind of failure an ElevenLabs error answer is. classify parses the body, looks at
 * its "detail" member, which may be an object, a string or an array, and picks the class in a
 * fixed order: a used-up quota first, then a code found in the table, then the HTTP status. The
 * small helpers accept a value of the wrong kind and report it as absent, so an unexpected body
 * falls through to the status.
 */
#include <array>
#include <utility>

#include "JSON/In.h"
#include "Scribe/ScribeError.h"

namespace ruvel {

namespace {

using Class = ScribeError::Class;

// Codes are matched whole and case-sensitively by classOf. The count is written out: more rows
// than it do not compile, and fewer would leave empty entries at the end, so change both together.
constexpr std::array<std::pair<std::string_view, Class>, 20> codeTable{{
    {"insufficient_credits", Class::quota},    {"quota_exceeded", Class::quota},
    {"invalid_api_key", Class::key},           {"missing_api_key", Class::key},
    {"insufficient_permissions", Class::key},  {"subscription_required", Class::key},
    {"model_access_denied", Class::key},       {"feature_not_available", Class::key},
    {"rate_limit_exceeded", Class::transient}, {"concurrent_limit_exceeded", Class::transient},
    {"system_busy", Class::transient},         {"internal_error", Class::transient},
    {"service_unavailable", Class::transient}, {"maintenance", Class::transient},
    {"invalid_audio", Class::rejected},        {"invalid_audio_format", Class::rejected},
    {"invalid_file_type", Class::rejected},    {"audio_too_long", Class::rejected},
    {"audio_too_short", Class::rejected},      {"request_too_large", Class::rejected},
}};

// Only such texts are taken from an error body: they cannot carry the body's
// prose, a secret echoed back or anything that would garble a log line.
bool isIdentifier(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-' && c != '.' && c != '_') return false;
    }
    return true;
}

// Gives the first member with that key, or null when there is none or the value is no object. The
// pointer refers into the document, which must outlive it.
const json::JSONValue* member(const json::JSONValue& object, std::string_view key) {
    if (object.kind() != json::JSONValue::Kind::object) return nullptr;
    for (const auto& m : object.asObject()) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

// Takes the result of member directly, so a null pointer simply counts as no match.
bool isText(const json::JSONValue* value, std::string_view text) {
    return value && value->kind() == json::JSONValue::Kind::string && value->asString() == text;
}

std::optional<std::string> identifierMember(const json::JSONValue& object, std::string_view key) {
    const json::JSONValue* value = member(object, key);
    if (!value || value->kind() != json::JSONValue::Kind::string || !isIdentifier(value->asString())) {
        return std::nullopt;
    }
    return value->asString();
}

// The fallback when no code decides. Whatever is below 500 and not named here counts as rejected,
// such as 404 or 422, while 500 and above is transient.
Class classOfStatus(int status) {
    if (status == 401 || status == 403) return Class::key;
    if (status == 402) return Class::quota;
    if (status == 429) return Class::transient;
    return status < 500 ? Class::rejected : Class::transient;
}

}  // namespace

std::optional<ScribeError::Class> ScribeError::classOf(std::string_view code) {
    for (const auto& [known, errorClass] : codeTable) {
        if (known == code) return errorClass;
    }
    return std::nullopt;
}

ScribeError::Classified ScribeError::classify(int status, std::string_view body) {
    json::JSONValue document;
    try {
        document = json::In::parse(body).value();
    } catch (const json::DecodingError&) {
        // A body that is not JSON, such as a proxy's HTML page, leaves only the status to go by,
        // with neither code nor request id.
        return {classOfStatus(status), std::nullopt, std::nullopt};
    }
    using Kind = json::JSONValue::Kind;
    const json::JSONValue* detail = member(document, "detail");
    // A missing "detail" is treated like a null one: no branch below applies, and the status
    // decides.
    const Kind kind = detail ? detail->kind() : Kind::null;

    Classified result;
    bool quotaUsedUp = false;
    if (kind == Kind::object) {
        result.code = identifierMember(*detail, "code");
        result.requestID = identifierMember(*detail, "request_id");
        // The quota text may stand in any of three members, and it outranks both code and status:
        // a 401 whose detail has the status "quota_exceeded" is classed as quota, not as a refused
        // key.
        quotaUsedUp = isText(member(*detail, "status"), "quota_exceeded") ||
                      isText(member(*detail, "code"), "quota_exceeded") ||
                      isText(member(*detail, "type"), "quota_exceeded");
    } else if (kind == Kind::string) {
        quotaUsedUp = detail->asString() == "quota_exceeded";
    } else if (kind == Kind::array && !detail->asArray().empty()) {
        // Only the first entry of the list is read, and its "type" serves as the code.
        result.code = identifierMember(detail->asArray().front(), "type");
    }

    if (quotaUsedUp) {
        result.errorClass = Class::quota;
        // A code given by the body is kept even if it is not the quota one; the class is quota
        // either way.
        if (!result.code) result.code = "quota_exceeded";
    } else if (auto known = result.code ? classOf(*result.code) : std::nullopt) {
        result.errorClass = *known;
    } else {
        result.errorClass = classOfStatus(status);
    }
    return result;
}

}  // namespace ruvel
