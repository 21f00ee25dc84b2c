#pragma once
// Fetches an on-device model from the model hub: removes what an interrupted
// download left in the models folder, lists each repository part of the
// model's layout (following the listing's "next" pages), writes the model's
// file list, then streams every missing or wrong-sized file to a ".part" file
// beside its place, checks its size (stopping the transfer as soon as it
// passes the listed one) and SHA-256, and moves it in.
// Failures are SpeechModelError; a stop request ends with Cancelled, between
// files or inside one. Progress may be reported from the transport's threads.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "HTTP/HTTPResponse.h"
#include "HTTP/Transport.h"
#include "Speech/SpeechModelFolder.h"
#include "Speech/SpeechModelLayout.h"

namespace ruvel {

// A download in progress, in bytes of the whole model.
struct SpeechModelDownload {
    std::uint64_t done = 0;
    std::uint64_t total = 0;

    // 0 without a total, else done / total capped at 1.
    double fraction() const;

    bool operator==(const SpeechModelDownload&) const = default;
};

// The hub's repository tree: a JSON array of {"type", "path", "size", "lfs": {"size", "oid"}}.
struct HubFile {
    std::uint64_t size = 0;
    std::optional<std::string> sha256;  // the "lfs" "oid"

    bool operator==(const HubFile&) const = default;
};

namespace HubListing {
// Files by path ("file" entries only; a later entry replaces an earlier one).
// Throws SpeechModelError::unexpectedListing for anything else.
std::map<std::string, HubFile> files(std::string_view body);
// The target of a `Link: <...>; rel="next"` header, when there is one.
std::optional<std::string> nextPage(const HTTPResponse& response);
}  // namespace HubListing

class SpeechModelDownloader {
public:
    using Progress = std::function<void(const SpeechModelDownload&)>;

    static constexpr std::string_view hub = "https://huggingface.co";
    // A listing that keeps announcing further pages past this is not trusted.
    static constexpr int maxListingPages = 100;

    SpeechModelDownloader(SpeechModelFolder folder, Transport& transport, std::string hubBase)
        : folder_(std::move(folder)), transport_(&transport), hub_(std::move(hubBase)) {}

    // Fails with unknownModel for an id without a layout.
    SpeechModelFiles::State download(std::string_view modelID, const Progress& progress, std::stop_token stop = {});
    SpeechModelFiles::State download(const SpeechModelLayout& layout, const Progress& progress,
                                     std::stop_token stop = {});

private:
    struct Entry {
        std::string local;
        std::string remote;
        std::string repo;
        HubFile file;
    };

    std::map<std::string, HubFile> list(const SpeechModelSource& source, std::stop_token stop);
    void fetch(const Entry& entry, const DownloadProgress& progress, std::stop_token stop);
    HTTPResponse send(const std::string& url, std::stop_token stop);

    SpeechModelFolder folder_;
    Transport* transport_;
    std::string hub_;
};

}  // namespace ruvel
