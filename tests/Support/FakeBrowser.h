#pragma once
// A browser for sign-in tests. Opened on the authorisation page, it follows
// the redirect the way the service would: it requests the page's redirect URI
// with `callbackQuery` (its "{state}" replaced by the page's state) from a
// thread of its own, as a real browser runs beside the waiting login. Without
// a callback query it shows the page and nothing comes back. Thread-safe.
//
//   test::FakeBrowser browser;
//   Auth::login(parameters, store, api, clock, [&](const URL& page) { browser.open(page); });
//   browser.finish();
//   browser.answer()->status == 200

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "HTTP/CurlTransport.h"
#include "HTTP/URL.h"
#include "Support/TempDir.h"

namespace ruvel::test {

// The decoded name-value pairs of a form-encoded text, in order.
using FormFields = std::vector<std::pair<std::string, std::string>>;
FormFields formFields(std::string_view text);
std::vector<std::string> fieldNames(const FormFields& fields);
// The first value of the name, or "<absent>".
std::string fieldValue(const FormFields& fields, const std::string& name);

class FakeBrowser {
public:
    explicit FakeBrowser(std::optional<std::string> callbackQuery = "code=the-code&state={state}");
    // Waits for a request still under way.
    ~FakeBrowser() { finish(); }
    FakeBrowser(const FakeBrowser&) = delete;
    FakeBrowser& operator=(const FakeBrowser&) = delete;

    void setCallbackQuery(std::optional<std::string> query);
    void open(const URL& page);
    // Waits until the request to the redirect URI has been answered.
    void finish();

    std::vector<URL> opened() const;
    // What the callback answered; none until finish(), or when nothing was requested.
    std::optional<HTTPResponse> answer() const;

private:
    TempDir dir_;
    CurlTransport transport_ = CurlTransport::api(dir_.path());
    mutable std::mutex mutex_;
    std::optional<std::string> callbackQuery_;
    std::vector<URL> opened_;
    std::optional<HTTPResponse> answer_;
    std::thread request_;
};

}  // namespace ruvel::test
