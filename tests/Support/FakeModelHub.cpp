/*
 * Plays a model repository with two servers, one for listings and redirects and one for contents.
 * add() fills a map from repository to files; a client then reads the listing pages, asks for a
 * file, follows the redirect and downloads the bytes from storage. One mutex guards the map,
 * because handlers read it while a test may still be adding to it.
 */
#include "Support/FakeModelHub.h"

#include <nlohmann/json.hpp>

#include "Archive/Sha256File.h"

namespace ruvel::test {

namespace {

// Undoes percent-encoding, so "a%20b" becomes "a b". The bound i + 2 < size() leaves a cut-off
// escape, such as a final "%2", as it stands.
std::string decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

FakeModelHub::FakeModelHub() {
    // The handlers capture `this`, so the object must outlive the serving of requests.
    storage_.route("GET", "/files/*", [this](const RecordedRequest& r) { return serveFile(r); });
    hub_.route("GET", "/api/models/*", [this](const RecordedRequest& r) { return listing(r); });
    hub_.route("GET", "/*", [this](const RecordedRequest& r) { return resolve(r); });
}

std::string FakeModelHub::base() const {
    std::string url = hub_.url("/");
    url.pop_back();
    return url;
}

void FakeModelHub::add(const std::string& repo, const std::string& path, File file) {
    Stored stored;
    // Size and hash are taken before the content is moved away below. An override changes just the
    // listing, which lets a test make it disagree with the bytes served.
    stored.listedSize = file.listedSize.value_or(file.content.size());
    stored.listedSHA = file.listedSHA ? *file.listedSHA : sha256Hex(file.content);
    stored.status = file.status;
    stored.trickle = file.trickle;
    stored.content = std::make_shared<const std::string>(std::move(file.content));
    std::lock_guard lock(mutex_);
    repos_[repo][path] = std::move(stored);
}

std::vector<std::string> FakeModelHub::fetched() const {
    std::vector<std::string> out;
    // 7 is the length of "/files/", so "/files/o/n/a.bin" is reported as "o/n/a.bin".
    for (const auto& request : storage_.requests()) out.push_back(decoded(request.path().substr(7)));
    return out;
}

// "/api/models/<owner>/<name>/tree/main?recursive=true[&page=2]"
ScriptedReply FakeModelHub::listing(const RecordedRequest& request) {
    const std::string path = decoded(request.path());
    const auto tree = path.find("/tree/main");
    if (tree == std::string::npos) return ScriptedReply::answer(404);
    // 12 is the length of "/api/models/". For "/api/models/o/n/tree/main", tree is 15 and the
    // three characters from 12 on are "o/n".
    const std::string repo = path.substr(12, tree - 12);
    const bool second = request.target.find("page=2") != std::string::npos;
    std::lock_guard lock(mutex_);
    auto found = repos_.find(repo);
    if (found == repos_.end()) return ScriptedReply::answer(404, R"({"error":"Repository not found"})");
    nlohmann::json entries = nlohmann::json::array();
    // Gives clients an entry that is not a file and has no "lfs" member to cope with.
    if (!second) entries.push_back({{"type", "directory"}, {"path", "folder"}, {"size", 0}});
    std::size_t index = 0;
    // Rounds up: of 3 files, 2 go on the first page and 1 on the second. A single file leaves the
    // second page empty, though the first still links to it.
    const std::size_t half = (found->second.size() + 1) / 2;
    for (const auto& [name, file] : found->second) {
        const bool onSecond = index++ >= half;
        if (onSecond != second) continue;
        // The outer size is the same 134 for each file; the listed size and hash stand under
        // "lfs".
        entries.push_back({{"type", "file"},
                           {"path", name},
                           {"size", 134},
                           {"lfs", {{"size", file.listedSize}, {"oid", file.listedSHA}}}});
    }
    std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/json"}};
    if (!second)
        headers.emplace_back("Link", "<" + hub_.url(request.path() + "?recursive=true&page=2") + ">; rel=\"next\"");
    return ScriptedReply::answer(200, entries.dump(), std::move(headers));
}

// "/<owner>/<name>/resolve/main/<path>" redirects to storage.
ScriptedReply FakeModelHub::resolve(const RecordedRequest& request) {
    const std::string target = request.path();
    const auto resolve = target.find("/resolve/main/");
    if (request.method != "GET" || resolve == std::string::npos) return ScriptedReply::answer(404);
    // "/o/n/resolve/main/a.bin" becomes "/files/o/n/a.bin", 14 being the length of
    // "/resolve/main/". The path is passed on still encoded, and the map is not consulted, so an
    // unknown file is redirected too and gets its 404 from storage.
    return ScriptedReply::answer(
        302, {},
        {{"Location", storage_.url("/files" + target.substr(0, resolve) + "/" + target.substr(resolve + 14))}});
}

ScriptedReply FakeModelHub::serveFile(const RecordedRequest& request) {
    const std::string name = decoded(request.path().substr(7));
    std::lock_guard lock(mutex_);
    for (const auto& [repo, files] : repos_) {
        // The added slash keeps repository "o/n" from matching "o/n2/a.bin".
        if (!name.starts_with(repo + "/")) continue;
        auto found = files.find(name.substr(repo.size() + 1));
        if (found == files.end()) continue;
        if (found->second.status != 200) return ScriptedReply::answer(found->second.status);
        ScriptedReply reply = ScriptedReply::answer(200, {}, {{"Content-Type", "application/octet-stream"}});
        // The reply shares ownership of the bytes, so they stay alive even if add() replaces the
        // entry once the lock is released.
        reply.sharedBody = found->second.content;
        if (found->second.trickle.count() > 0) {
            reply.chunkSize = 64 * 1024;
            reply.chunkPause = found->second.trickle;
        }
        return reply;
    }
    return ScriptedReply::answer(404);
}

}  // namespace ruvel::test
