/*
 * Downloads one recording's audio into a file and accepts it after reading the bytes back from
 * disk. The link is checked first, then the folder is created, the request is sent with retries,
 * and the answer's headers are compared with what the file holds. Failures of the transport, the
 * status or the verification remove the file before the error leaves, so a normal return means a
 * verified file. The download takes no client lock and uses no token. Two separate helpers derive
 * a file extension from a link or from a content type.
 */
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "Base/FileSystemError.h"
#include "Base/Hex.h"
#include "Base/Text.h"
#include "Files/Atomic.h"
#include "Files/FileDescriptor.h"
#include "HTTP/HTTPHeaders.h"
#include "HTTP/TransportError.h"
#include "HTTP/URL.h"
#include "Plaud/PlaudClient.h"

namespace ruvel {

namespace {

constexpr std::size_t verifyBlockSize = 1024 * 1024;

// Every leading, then every trailing double quote; a weak ETag keeps its prefix.
std::string trimQuotes(std::string_view text) {
    auto first = text.find_first_not_of('"');
    // Empty text, or text of quotes alone, has no first character to keep; going on would call
    // substr with npos, which throws std::out_of_range.
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of('"');
    return std::string(text.substr(first, last - first + 1));
}

// A running hash over one OpenSSL context. hex() finalises the context, so it is called once,
// after the last add(). The context is freed by its owner even when the constructor throws.
class Digest {
public:
    explicit Digest(const EVP_MD* type) : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), type, nullptr) != 1) {
            throw PlaudError::io("cannot read the downloaded file");
        }
    }
    void add(const unsigned char* bytes, std::size_t count) { EVP_DigestUpdate(context_.get(), bytes, count); }
    std::string hex() {
        // The buffer fits the largest digest OpenSSL has; `length` receives the real size, 32
        // bytes for SHA-256 and 16 for MD5, hence 64 and 32 hexadecimal digits.
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_DigestFinal_ex(context_.get(), digest, &length);
        return lowercaseHex(digest, length);
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

// Uses the overload that reports through an error code: a throw from here would replace the error
// that caused the cleanup. A file that does not exist is no error either.
void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

}  // namespace

LinkPolicy linkPolicyFor(const Environment& environment) {
    return environmentValue(environment, EnvironmentKey::apiBase) ? LinkPolicy::allowAny : LinkPolicy::strict;
}

std::string PlaudClient::checkLink(const std::string& link) const {
    // Parsing comes before the policy, so a malformed link is refused under allowAny too.
    auto url = URL::parse(link);
    if (!url) throw PlaudError::refusedLink("not a valid URL");
    if (options_.linkPolicy == LinkPolicy::allowAny) return link;
    if (url->scheme() != "https") throw PlaudError::refusedLink("not https");
    if (!isHostUnder(url->host(), storageDomain)) {
        throw PlaudError::refusedLink("host is not " + std::string(storageDomain));
    }
    // The link goes back exactly as it was given, not rebuilt from its parsed parts.
    return link;
}

AudioDownload PlaudClient::downloadAudio(const std::string& link, const std::filesystem::path& file,
                                         std::stop_token stop) {
    // checkLink runs while the request is being built, so a refused link throws before a folder is
    // made or `file` is touched. The sole header set here is the User-Agent; the access token is
    // not sent to the storage.
    HTTPRequest request{"GET", checkLink(link), {{"User-Agent", std::string(HTTP::userAgent)}}};
    // The transport would follow a redirect to any https host: a strict link stays with the storage.
    if (options_.linkPolicy == LinkPolicy::strict) request.redirectDomain = std::string(storageDomain);
    try {
        // A bare file name has no parent path, so there is no folder to create.
        if (file.has_parent_path()) createFolders(file.parent_path());
    } catch (const std::exception&) {
        throw PlaudError::io("cannot create the download folder");
    }
    HTTPResponse response;
    try {
        response = sendRetrying(request, storage_, options_.retry, options_.sleeper, file, stop);
    } catch (const TransportError& error) {
        removeQuietly(file);
        throw PlaudError::network(error.message());
    } catch (const LongerThanDeclared& error) {
        // Stopped as soon as the body passed the length it announced.
        removeQuietly(file);
        throw PlaudError::integrity("expected " + std::to_string(error.declared()) + " bytes, got " +
                                    std::to_string(error.received()));
    } catch (...) {
        // Whatever else was thrown, a cancellation included, keeps its type; just the file is
        // cleaned up.
        removeQuietly(file);
        throw;
    }
    if (!response.isSuccess()) {
        removeQuietly(file);
        // A 403 from the storage gets its own kind, which has no outcome. Other statuses go
        // through `status`, so a 503 still counts as unavailable.
        if (response.status == 403) throw PlaudError::linkExpired();
        throw PlaudError::status(response.status, std::nullopt, std::nullopt);
    }
    try {
        return verify(response, file);
    } catch (...) {
        // verify leaves the file in place when it fails, so the removal happens here.
        removeQuietly(file);
        throw;
    }
}

AudioDownload PlaudClient::verify(const HTTPResponse& response, const std::filesystem::path& file) {
    AudioDownload result;
    if (auto etag = response.headers.value("etag")) result.etag = trimQuotes(*etag);
    result.contentType = response.headers.value("content-type");
    // With a content encoding, Content-Length and ETag may describe the encoded bytes rather than
    // those in the file, so both comparisons are skipped and just the empty-body check remains.
    const bool encoded = response.headers.contains("content-encoding");
    const auto length = response.contentLength();

    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throw PlaudError::io("cannot open the downloaded file");
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    Digest sha256(EVP_sha256());
    Digest md5(EVP_md5());
    // One block is reused for the whole file, so memory use does not grow with the recording's
    // length.
    std::vector<unsigned char> block(verifyBlockSize);
    try {
        // Both digests take the same block in a single pass, and a count of 0 ends the loop.
        // `bytes` is what was really read, not what a header claims.
        while (std::size_t count = readSome(fd.get(), block.data(), block.size())) {
            sha256.add(block.data(), count);
            md5.add(block.data(), count);
            result.bytes += count;
        }
    } catch (const FileSystemError&) {
        throw PlaudError::io("cannot read the downloaded file");
    }
    // The flush precedes the checks, so a result is returned only once the data has been synced.
    if (::fsync(fd.get()) != 0) throw PlaudError::io("cannot sync the downloaded file");

    // An empty file fails even when the answer announced a length of 0.
    if (result.bytes == 0) throw PlaudError::integrity("empty body");
    if (!encoded) {
        // Without a Content-Length there is nothing to compare. With one of 1000 and 998 bytes
        // read, the error says "expected 1000 bytes, got 998".
        if (length && *length != result.bytes) {
            throw PlaudError::integrity("expected " + std::to_string(*length) + " bytes, got " +
                                        std::to_string(result.bytes));
        }
        // A multipart upload's ETag ("...-3") or any other form is no MD5;
        // hexadecimal compares ignoring ASCII case, as header names do.
        if (result.etag && result.etag->size() == 32 && result.etag->find('-') == std::string::npos) {
            // A weak ETag around an MD5 does not get here: its leftover W/" prefix makes it 35
            // characters long. A mismatch throws, so md5Verified is set after a real match.
            if (!headerNameEquals(md5.hex(), *result.etag)) throw PlaudError::integrity("MD5 does not match ETag");
            result.md5Verified = true;
        }
    }
    result.sha256 = sha256.hex();
    return result;
}

std::optional<std::string> AudioFormat::fileExtensionFromURL(std::string_view link) {
    auto url = URL::parse(link);
    if (!url) return std::nullopt;
    std::string_view last = url->path();
    // Cutting down to the last segment first keeps a dot in a folder name out of the search:
    // "/v1.2/audio" has no extension, while "/a/talk.v2.MP3" gives "mp3".
    if (auto slash = last.rfind('/'); slash != std::string_view::npos) last.remove_prefix(slash + 1);
    auto dot = last.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view extension = last.substr(dot + 1);
    // Rejects a trailing dot ("talk.") and endings over five characters, which are more likely
    // part of a name than a format.
    if (extension.empty() || extension.size() > 5) return std::nullopt;
    for (char c : extension) {
        if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9')) return std::nullopt;
    }
    return unicodeLowercased(extension);
}

std::optional<std::string> AudioFormat::fileExtensionFromContentType(std::string_view contentType) {
    // Parameters are cut off before the lookup: "Audio/MPEG; x=1" becomes "audio/mpeg" and gives
    // "mp3". Without a semicolon, find returns npos and substr keeps the whole text.
    const std::string type = unicodeLowercased(trimmingWhitespace(contentType.substr(0, contentType.find(';'))));
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {"audio/ogg", "ogg"},  {"application/ogg", "ogg"}, {"audio/opus", "opus"}, {"audio/mpeg", "mp3"},
        {"audio/mp4", "m4a"},  {"audio/x-m4a", "m4a"},     {"audio/wav", "wav"},   {"audio/x-wav", "wav"},
        {"audio/wave", "wav"}, {"audio/flac", "flac"},
    };
    for (const auto& [media, extension] : table) {
        if (type == media) return std::string(extension);
    }
    return std::nullopt;
}

}  // namespace ruvel
