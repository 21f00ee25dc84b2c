#pragma once
// Builds the URL of an API request from a base text, a path and query items,
// with libcurl's URL parser. A text that is no absolute http(s) URL gives
// none; nothing else can fail.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvel {

struct QueryItem {
    std::string name;
    std::string value;

    bool operator==(const QueryItem&) const = default;
};

// `baseAndPath` with the items as its query, in order: every byte of a name
// or value other than a letter, a digit or "-._~" is percent-encoded. An
// empty list leaves the URL's own query as written.
std::optional<std::string> requestURL(const std::string& baseAndPath, const std::vector<QueryItem>& query);

// A base without every "/" at its end, ready for paths that begin with "/";
// a text of slashes only becomes empty.
std::string removingTrailingSlashes(std::string_view text);

}  // namespace ruvel
