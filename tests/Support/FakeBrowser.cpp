/*
 * Plays the user's browser in a sign-in: open() records the page, takes the redirect URI and state
 * from its query and requests the callback on a thread of its own. finish() joins that thread,
 * after which answer() holds the response. mutex_ guards the shared state but is not held during
 * the request. The form helpers serve this parsing and are open to tests too.
 */
#include "Support/FakeBrowser.h"

#include <algorithm>

#include "Plaud/CallbackServer.h"

namespace ruvel::test {

FormFields formFields(std::string_view text) {
    FormFields fields;
    for (std::size_t start = 0; start < text.size();) {
        // Without a further "&", find gives npos and min cuts it to the end of the text. For
        // "a=1&b" the pieces are "a=1" and "b", giving ("a", "1") and ("b", "").
        std::size_t end = std::min(text.find('&', start), text.size());
        std::string_view piece = text.substr(start, end - start);
        std::size_t equals = piece.find('=');
        fields.emplace_back(percentDecode(piece.substr(0, equals)),
                            equals == std::string_view::npos ? "" : percentDecode(piece.substr(equals + 1)));
        start = end + 1;
    }
    return fields;
}

std::vector<std::string> fieldNames(const FormFields& fields) {
    std::vector<std::string> names;
    for (const auto& field : fields) names.push_back(field.first);
    return names;
}

std::string fieldValue(const FormFields& fields, const std::string& name) {
    for (const auto& field : fields) {
        if (field.first == name) return field.second;
    }
    return "<absent>";
}

FakeBrowser::FakeBrowser(std::optional<std::string> callbackQuery) : callbackQuery_(std::move(callbackQuery)) {}

void FakeBrowser::setCallbackQuery(std::optional<std::string> query) {
    std::lock_guard lock(mutex_);
    callbackQuery_ = std::move(query);
}

void FakeBrowser::open(const URL& page) {
    std::lock_guard lock(mutex_);
    opened_.push_back(page);
    // request_ stays joinable until finish(), even once the answer is in, so a second page opened
    // before then is recorded but not followed.
    if (!callbackQuery_ || request_.joinable()) return;
    const FormFields fields = formFields(page.query().value_or(""));
    std::string query = *callbackQuery_;
    // 7 is the length of "{state}"; only its first occurrence is replaced. A callback query
    // without it goes out unchanged, which lets a test send a wrong state or none.
    if (auto at = query.find("{state}"); at != std::string::npos) query.replace(at, 7, fieldValue(fields, "state"));
    request_ = std::thread([this, target = fieldValue(fields, "redirect_uri") + "?" + query] {
        HTTPResponse response = transport_.send({"GET", target});
        std::lock_guard answered(mutex_);
        answer_ = std::move(response);
    });
}

void FakeBrowser::finish() {
    std::thread request;
    {
        std::lock_guard lock(mutex_);
        // Moved out under the lock but joined outside it: the request thread takes mutex_ to store
        // its answer, so joining while holding it would never end.
        request = std::move(request_);
    }
    if (request.joinable()) request.join();
}

std::vector<URL> FakeBrowser::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::optional<HTTPResponse> FakeBrowser::answer() const {
    std::lock_guard lock(mutex_);
    return answer_;
}

}  // namespace ruvel::test
