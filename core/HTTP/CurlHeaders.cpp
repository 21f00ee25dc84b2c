#include "HTTP/CurlHeaders.h"

#include <algorithm>
#include <memory>
#include <string>

#include "HTTP/CurlError.h"

namespace ruvel {

namespace {

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool isToken(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return c > 0x20 && c < 0x7F && c != ':';
    });
}

std::string_view trimmedBlanks(std::string_view text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool isSafeValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

curl_slist* curlHeaderList(const HTTPHeaders& headers) {
    std::unique_ptr<curl_slist, ListDeleter> list;
    auto append = [&list](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown) throw transportErrorForCurl(CURLE_OUT_OF_MEMORY);
        (void)list.release();
        list.reset(grown);
    };
    for (const auto& field : headers) {
        if (!isToken(field.name) || !isSafeValue(field.value)) throw transportErrorForCurl(CURLE_BAD_FUNCTION_ARGUMENT);
        // "Name:" alone would tell curl to drop the header; "Name;" sends it empty.
        append(field.value.empty() ? field.name + ";" : field.name + ": " + field.value);
    }
    // curl would put a form type on every body, and hold large bodies back
    // for up to a second waiting for "100 Continue".
    if (!headers.contains("Content-Type")) append("Content-Type:");
    if (!headers.contains("Expect")) append("Expect:");
    return list.release();
}

void addResponseHeaderLine(HTTPHeaders& headers, std::string_view line, std::string& lastName) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        auto existing = lastName.empty() ? std::nullopt : headers.value(lastName);
        std::string_view more = trimmedBlanks(line);
        if (!existing || more.empty()) return;
        headers.set(lastName, existing->empty() ? std::string(more) : *existing + " " + std::string(more));
        return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return;
    std::string_view name = line.substr(0, colon);
    std::string_view value = trimmedBlanks(line.substr(colon + 1));
    if (auto existing = headers.value(name)) {
        headers.set(name, *existing + ", " + std::string(value));
    } else {
        headers.set(name, std::string(value));
    }
    lastName = name;
}

}  // namespace ruvel
