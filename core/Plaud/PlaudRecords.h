#pragma once
// The answers of the Plaud developer API and of its token endpoint, read from
// JSON. Reading fails with a json::DecodingError that carries the key path
// (one line through describeDecodingError); one bad item fails the whole
// answer. No printed form shows a token, a nickname or an audio link.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Error.h"
#include "JSON/In.h"
#include "Time/Timestamp.h"

namespace ruvel {

// A time text of the service that its rules refuse: "invalid timestamp".
class PlaudTimeError : public ErrorOf<PlaudTimeError> {
public:
    PlaudTimeError() : ErrorOf("invalid timestamp") {}
    bool operator==(const PlaudTimeError&) const { return true; }
};

// A time text of the service (the zone may be left out: UTC); throws PlaudTimeError.
Timestamp parsePlaudTime(std::string_view text);

struct PlaudUser {
    std::string id;
    std::optional<std::string> nickname;

    // The nickname as given, unless it is missing or blank.
    std::optional<std::string> displayName() const;
    // "PlaudUser(id: <id>, nickname: <redacted>)", with or without a nickname.
    std::string description() const;

    static PlaudUser decode(const json::In& in);
    bool operator==(const PlaudUser&) const = default;
};

struct RecordingSummary {
    std::string id;
    std::string name;  // "" when the service gives none
    Timestamp startAt;
    std::uint64_t duration = 0;  // milliseconds, as the service reports them
    std::optional<std::string> serialNumber;

    // Id, start and duration only: names are the user's own.
    std::string description() const;

    static RecordingSummary decode(const json::In& in);
    bool operator==(const RecordingSummary&) const = default;
};

struct ListPage {
    std::vector<RecordingSummary> data;
    std::optional<std::uint32_t> page;
    std::optional<std::uint32_t> pageSize;

    std::string description() const;

    static ListPage decode(const json::In& in);
    bool operator==(const ListPage&) const = default;
};

struct RecordingDetail {
    std::string id;
    std::string name;  // "" when the service gives none
    Timestamp startAt;
    std::uint64_t duration = 0;
    std::optional<std::string> serialNumber;
    // The time-limited audio link; absent while the service offers no audio.
    std::optional<std::string> presignedURL;

    // Id, start and duration only: the link grants access to the audio.
    std::string description() const;

    static RecordingDetail decode(const json::In& in);
    bool operator==(const RecordingDetail&) const = default;
};

struct TokenResponse {
    std::string accessToken;
    std::string refreshToken;
    std::string tokenType = "bearer";  // when the service names none
    std::optional<std::uint64_t> expiresIn;

    // "TokenResponse(token_type: <type>, ..)"
    std::string description() const;

    static TokenResponse decode(const json::In& in);
    bool operator==(const TokenResponse&) const = default;
};

// The root of an answer's body; a body that is no JSON object fails as
// "invalid JSON".
json::In recordRoot(std::string_view body);

template <class Record>
Record decodeRecord(std::string_view body) {
    return Record::decode(recordRoot(body));
}

std::ostream& operator<<(std::ostream& out, const PlaudUser& user);
std::ostream& operator<<(std::ostream& out, const RecordingSummary& summary);
std::ostream& operator<<(std::ostream& out, const ListPage& page);
std::ostream& operator<<(std::ostream& out, const RecordingDetail& detail);
std::ostream& operator<<(std::ostream& out, const TokenResponse& response);

}  // namespace ruvel
