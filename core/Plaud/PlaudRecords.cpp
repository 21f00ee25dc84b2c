/*
 * Decodes the JSON answers of the Plaud service into records and renders those records as text.
 * recordRoot parses a body and insists on an object; the decode functions then pick out the
 * fields, and their failures pass to the caller. The descriptions leave out personal or secret
 * values such as nicknames, recording names, audio links and tokens.
 */
#include "Plaud/PlaudRecords.h"

#include <algorithm>
#include <ostream>

#include "Base/Text.h"

namespace ruvel {

namespace {

Timestamp plaudTimeAt(const json::In& in) {
    auto instant = Timestamp::fromPlaudTime(in.string());
    // corrupted has to leave by throwing, since the next line dereferences `instant` without
    // another test.
    if (!instant) in.corrupted("invalid timestamp");
    return *instant;
}

// Shared by the summary and the detail. The closing ".." stands for the fields held back, such as
// the name and the serial number.
std::string recordingText(std::string_view type, const std::string& id, Timestamp startAt, std::uint64_t duration) {
    return std::string(type) + "(id: " + id + ", start_at: " + startAt.rfc3339() +
           ", duration: " + std::to_string(duration) + ", ..)";
}

}  // namespace

// The same reading as plaudTimeAt for text outside a JSON answer, so the failure is a
// PlaudTimeError instead of a decoding error.
Timestamp parsePlaudTime(std::string_view text) {
    auto instant = Timestamp::fromPlaudTime(text);
    if (!instant) throw PlaudTimeError();
    return *instant;
}

std::optional<std::string> PlaudUser::displayName() const {
    // A nickname of nothing but whitespace counts as none. Otherwise it is returned as stored,
    // with its outer spaces.
    if (!nickname || trimmingWhitespace(*nickname).empty()) return std::nullopt;
    return nickname;
}

// The placeholder is printed whether or not a nickname exists, so the text does not reveal even
// that.
std::string PlaudUser::description() const { return "PlaudUser(id: " + id + ", nickname: <redacted>)"; }

PlaudUser PlaudUser::decode(const json::In& in) {
    PlaudUser user;
    user.id = in["id"].string();
    user.nickname = in.decodeIfPresent<std::string>("nickname");
    return user;
}

std::string RecordingSummary::description() const { return recordingText("RecordingSummary", id, startAt, duration); }

RecordingSummary RecordingSummary::decode(const json::In& in) {
    RecordingSummary summary;
    summary.id = in["id"].string();
    // A missing name becomes empty text, whereas a missing serial number stays distinguishable as
    // no value.
    summary.name = in.decodeIfPresent<std::string>("name").value_or("");
    summary.startAt = plaudTimeAt(in["start_at"]);
    summary.duration = in["duration"].uint64();
    summary.serialNumber = in.decodeIfPresent<std::string>("serial_number");
    return summary;
}

std::string ListPage::description() const {
    // Prints "none" for a paging field that the answer did not carry.
    auto number = [](const std::optional<std::uint32_t>& value) { return value ? std::to_string(*value) : "none"; };
    return "ListPage(items: " + std::to_string(data.size()) + ", page: " + number(page) +
           ", page_size: " + number(pageSize) + ")";
}

ListPage ListPage::decode(const json::In& in) {
    ListPage page;
    // Nothing is caught per item, so one recording that cannot be decoded fails the whole page.
    for (const json::In& item : in["data"].array()) page.data.push_back(RecordingSummary::decode(item));
    page.page = in.decodeIfPresent<std::uint32_t>("page");
    page.pageSize = in.decodeIfPresent<std::uint32_t>("page_size");
    return page;
}

std::string RecordingDetail::description() const { return recordingText("RecordingDetail", id, startAt, duration); }

RecordingDetail RecordingDetail::decode(const json::In& in) {
    RecordingDetail detail;
    detail.id = in["id"].string();
    detail.name = in.decodeIfPresent<std::string>("name").value_or("");
    detail.startAt = plaudTimeAt(in["start_at"]);
    detail.duration = in["duration"].uint64();
    detail.serialNumber = in.decodeIfPresent<std::string>("serial_number");
    // The audio link is optional: a detail without one still decodes, and the caller has to test
    // for it.
    detail.presignedURL = in.decodeIfPresent<std::string>("presigned_url");
    return detail;
}

// Names the token type alone; both tokens stay out of the text.
std::string TokenResponse::description() const { return "TokenResponse(token_type: " + tokenType + ", ..)"; }

TokenResponse TokenResponse::decode(const json::In& in) {
    TokenResponse response;
    response.accessToken = in["access_token"].string();
    response.refreshToken = in["refresh_token"].string();
    // Only a missing type means "bearer"; a null one is a fault of the answer.
    auto keys = in.keys();
    // The key list is searched because an optional read would not tell a null from a missing key.
    // When the key is missing, tokenType keeps its initial value; when it is null, string() fails.
    if (std::find(keys.begin(), keys.end(), "token_type") != keys.end()) response.tokenType = in["token_type"].string();
    response.expiresIn = in.decodeIfPresent<std::uint64_t>("expires_in");
    return response;
}

json::In recordRoot(std::string_view body) {
    json::In root = json::In::parse(body);
    // Valid JSON such as a list or a bare text fails here with the decoding error type, before a
    // field is looked up.
    if (!root.isObject()) throw json::DecodingError::dataCorrupted({}, "the answer is not a JSON object");
    return root;
}

// Streaming goes through description() for these records, so what is held back there stays out of
// streamed output as well.
std::ostream& operator<<(std::ostream& out, const PlaudUser& user) { return out << user.description(); }
std::ostream& operator<<(std::ostream& out, const RecordingSummary& summary) { return out << summary.description(); }
std::ostream& operator<<(std::ostream& out, const ListPage& page) { return out << page.description(); }
std::ostream& operator<<(std::ostream& out, const RecordingDetail& detail) { return out << detail.description(); }
std::ostream& operator<<(std::ostream& out, const TokenResponse& response) { return out << response.description(); }

}  // namespace ruvel
