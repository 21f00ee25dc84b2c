#pragma once
// The result of a verified audio download, the storage service that audio
// links must point at, and the file extension an audio link or media type
// suggests. Values and pure functions; nothing here fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ruvel {

// The object storage behind the service's presigned audio links: a strict
// link's host lies strictly under it.
inline constexpr std::string_view storageDomain = "amazonaws.com";

struct AudioDownload {
    std::uint64_t bytes = 0;          // counted while reading the file back
    std::optional<std::string> etag;  // without its surrounding double quotes
    std::string sha256;               // lowercase hexadecimal
    std::optional<std::string> contentType;
    bool md5Verified = false;  // the file's MD5 matched a plain-MD5 ETag

    bool operator==(const AudioDownload&) const = default;
};

struct AudioFormat {
    AudioFormat() = delete;

    // The lowercased extension of the link path's last piece: 1 to 5 ASCII
    // letters or digits after its last "."; the query plays no part.
    static std::optional<std::string> fileExtensionFromURL(std::string_view link);
    // From the media type before any ";": ogg, opus, mp3, m4a, wav or flac.
    static std::optional<std::string> fileExtensionFromContentType(std::string_view contentType);
};

}  // namespace ruvel
