#pragma once
// A fake model hub on loopback: repository listings served in two pages
// (the first points at the second through `Link: rel="next"`), and file
// downloads that redirect to a second loopback "storage" server. Each file's
// content is kept once and served without a copy, so large files cost little.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Support/ScriptedServer.h"

namespace ruvel::test {

class FakeModelHub {
public:
    struct File {
        std::string content;
        std::optional<std::uint64_t> listedSize;  // the content's size when absent
        std::optional<std::string> listedSHA;     // the content's SHA-256 when absent
        int status = 200;                         // of the storage answer
        // When set, the storage sends the content in 64 KiB pieces with this pause between them.
        std::chrono::milliseconds trickle{0};
    };

    FakeModelHub();

    // The hub base URL, without a trailing "/".
    std::string base() const;
    void add(const std::string& repo, const std::string& path, File file);
    void add(const std::string& repo, const std::string& path, std::string content) {
        add(repo, path, File{std::move(content), std::nullopt, std::nullopt, 200});
    }
    // Files fetched from storage, as "<repo>/<path>", in order.
    std::vector<std::string> fetched() const;
    ScriptedServer& hub() { return hub_; }

private:
    ScriptedReply listing(const RecordedRequest& request);
    ScriptedReply resolve(const RecordedRequest& request);
    ScriptedReply serveFile(const RecordedRequest& request);

    struct Stored {
        std::shared_ptr<const std::string> content;
        std::uint64_t listedSize = 0;
        std::string listedSHA;
        int status = 200;
        std::chrono::milliseconds trickle{0};
    };

    mutable std::mutex mutex_;
    std::map<std::string, std::map<std::string, Stored>> repos_;
    ScriptedServer storage_;
    ScriptedServer hub_;
};

}  // namespace ruvel::test
