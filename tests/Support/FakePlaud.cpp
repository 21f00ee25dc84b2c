#include "Support/FakePlaud.h"

#include <charconv>

#include "HTTP/URL.h"
#include "Support/FakeBrowser.h"

namespace ruvel::test {

namespace {

std::pair<std::string, std::string> splitTarget(const std::string& target) {
    auto question = target.find('?');
    if (question == std::string::npos) return {target, ""};
    return {target.substr(0, question), target.substr(question + 1)};
}

std::optional<std::uint64_t> queryNumber(const std::string& query, std::string_view name) {
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string_view pair(query.data() + start, end - start);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') {
            std::uint64_t value = 0;
            auto digits = pair.substr(name.size() + 1);
            auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (error == std::errc() && at == digits.data() + digits.size()) return value;
            return std::nullopt;
        }
        start = end + 1;
    }
    return std::nullopt;
}

ScriptedReply json(int status, std::string body) {
    return ScriptedReply::answer(status, std::move(body), {{"Content-Type", "application/json"}});
}

}  // namespace

FakePlaud::FakePlaud() : server_([this](const RecordedRequest& request) { return route(request); }) {}

std::string FakePlaud::apiBase() const { return server_.url(""); }

std::string FakePlaud::audioLink(const std::string& name) const { return server_.url(std::string(storagePath) + name); }

void FakePlaud::acceptAccessToken(std::string token) {
    std::lock_guard lock(mutex_);
    acceptedToken_ = std::move(token);
}

void FakePlaud::issueTokens(std::string access, std::string refresh) {
    std::lock_guard lock(mutex_);
    issued_ = {std::move(access), std::move(refresh)};
}

void FakePlaud::setUser(std::string body) {
    std::lock_guard lock(mutex_);
    user_ = std::move(body);
}

void FakePlaud::setRecordings(std::vector<std::string> items) {
    std::lock_guard lock(mutex_);
    recordings_ = std::move(items);
}

void FakePlaud::setDetail(const std::string& id, std::string body) {
    std::lock_guard lock(mutex_);
    details_[id] = std::move(body);
}

void FakePlaud::setAudio(const std::string& name, Audio audio) {
    std::lock_guard lock(mutex_);
    audio_[name] = std::move(audio);
}

void FakePlaud::enqueue(std::string method, std::string_view path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    queued_[{std::move(method), std::string(path)}].push_back(std::move(reply));
}

void FakePlaud::expireAudioLink(const std::string& name, int times) {
    for (int i = 0; i < times; ++i) {
        enqueue("GET", std::string(storagePath) + name,
                ScriptedReply::answer(
                    403, "<Error><Code>AccessDenied</Code><Message>Request has expired</Message></Error>"));
    }
}

std::vector<RecordedRequest> FakePlaud::requests(std::string_view method, std::string_view path) const {
    std::vector<RecordedRequest> matching;
    for (auto& request : server_.requests()) {
        if (request.method == method && splitTarget(request.target).first == path) matching.push_back(request);
    }
    return matching;
}

std::string FakePlaud::recording(const std::string& id, const std::string& startAt, std::uint64_t duration) {
    return R"({"id":")" + id + R"(","name":"Recording )" + id + R"(","start_at":")" + startAt + R"(","duration":)" +
           std::to_string(duration) + R"(,"serial_number":"SN-1"})";
}

std::string FakePlaud::detail(const std::string& id, const std::optional<std::string>& link, const std::string& startAt,
                              std::uint64_t duration) {
    std::string body = R"({"id":")" + id + R"(","name":"Recording )" + id + R"(","start_at":")" + startAt +
                       R"(","duration":)" + std::to_string(duration);
    if (link) body += R"(,"presigned_url":")" + *link + "\"";
    return body + "}";
}

bool FakePlaud::authorized(const RecordedRequest& request) const {
    return request.headers.value("Authorization") == "Bearer " + acceptedToken_;
}

ScriptedReply FakePlaud::listPage(const std::string& query) const {
    auto page = queryNumber(query, "page");
    auto size = queryNumber(query, "page_size");
    if (!page || !size || *page == 0 || *size == 0) return json(422, R"({"detail":"page and page_size are required"})");
    std::string body = R"({"data":[)";
    const std::uint64_t first = (*page - 1) * *size;
    for (std::uint64_t i = first; i < recordings_.size() && i < first + *size; ++i) {
        if (i > first) body += ",";
        body += recordings_[i];
    }
    return json(200, body + R"(],"page":)" + std::to_string(*page) + R"(,"page_size":)" + std::to_string(*size) + "}");
}

ScriptedReply FakePlaud::tokens() {
    acceptedToken_ = issued_.first;
    return json(200, R"({"access_token":")" + issued_.first + R"(","refresh_token":")" + issued_.second +
                         R"(","token_type":"bearer","expires_in":86400})");
}

ScriptedReply FakePlaud::authorize(const std::string& query) {
    const FormFields fields = formFields(query);
    const std::optional<URL> redirect = URL::parse(fieldValue(fields, "redirect_uri"));
    if (!redirect) return ScriptedReply::answer(400, "no redirect_uri");
    const URL back =
        redirect->appendingQuery({{"code", std::string(authorizationCode)}, {"state", fieldValue(fields, "state")}});
    return ScriptedReply::answer(302, "", {{"Location", back.text()}});
}

ScriptedReply FakePlaud::route(const RecordedRequest& request) {
    auto [path, query] = splitTarget(request.target);
    std::lock_guard lock(mutex_);
    auto queue = queued_.find({request.method, path});
    if (queue != queued_.end() && !queue->second.empty()) {
        ScriptedReply reply = std::move(queue->second.front());
        queue->second.pop_front();
        return reply;
    }
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    if (post && (path == tokenPath || path == refreshPath)) return tokens();
    if (get && path == authorizePath) return authorize(query);
    if (get && path.rfind(storagePath, 0) == 0) {
        auto audio = audio_.find(path.substr(storagePath.size()));
        if (audio == audio_.end()) return ScriptedReply::answer(404, "<Error>NoSuchKey</Error>");
        ScriptedReply reply = ScriptedReply::answer(audio->second.status, audio->second.body, audio->second.headers);
        reply.chunkSize = audio->second.piece;
        reply.chunkPause = audio->second.pause;
        return reply;
    }
    if (path.rfind("/open/", 0) != 0) return ScriptedReply::answer(404, "no such route");
    if (!authorized(request)) return json(401, R"({"detail":"invalid token"})");
    if (get && path == userPath) return json(200, user_);
    if (post && path == revokePath) return json(200, "{}");
    if (get && path == filesPath) return listPage(query);
    if (get && path.rfind(filesPath, 0) == 0) {
        auto detail = details_.find(path.substr(filesPath.size()));
        if (detail == details_.end()) return json(404, R"({"detail":"file not found"})");
        return json(200, detail->second);
    }
    return json(404, R"({"detail":"Not Found"})");
}

}  // namespace ruvel::test
