/*
 * Turns request headers into curl's list, checking each field before it is added, and gathers
 * answer lines into fields. A reader borrows its vector from thread-local storage and its
 * destructor hands it back, so readers that follow one another on a thread reuse the same
 * allocation.
 */
#include "HTTP/CurlHeaders.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HTTP/CurlError.h"
#include "HTTP/TransportError.h"

namespace ruvel {

namespace {

// The working memory of the readers of this thread, between two answers.
struct KeptMemory {
    std::vector<HTTPHeaders::Field> lines;
    std::vector<HTTPHeaders::JoinSlot> table;

    std::size_t bytes() const {
        return lines.capacity() * sizeof(HTTPHeaders::Field) + table.capacity() * sizeof(HTTPHeaders::JoinSlot);
    }
};
thread_local KeptMemory keptMemory;

// Written by the transport from the request itself.
constexpr std::string_view transportHeaders[] = {"Content-Length", "Transfer-Encoding", "Host", "Connection"};

std::string_view trimmedBlanks(std::string_view text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // For " a b\t" first is 1 and the last non-blank is at 3, so three characters, "a b", are
    // returned.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool isSafeValue(std::string_view value) {
    // The length is given because a view built from the literal alone would end at its NUL and
    // miss that character.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

curl_slist* curlHeaderList(const HTTPHeaders& headers) {
    std::unique_ptr<curl_slist, CurlListDeleter> list;
    auto append = [&list](const std::string& line) {
        // On failure curl returns null and leaves the old list alone, which the unique_ptr then
        // frees.
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown) throw transportErrorForCurl(CURLE_OUT_OF_MEMORY);
        (void)list.release();
        // Appending to a non-empty list returns the same head, so without the release above this
        // reset would free the list just grown.
        list.reset(grown);
    };
    for (const auto& field : headers) {
        if (!isHTTPToken(field.name)) throw TransportError::invalidRequest("a header name is no HTTP token");
        if (!isSafeValue(field.value)) {
            throw TransportError::invalidRequest("the value of header " + field.name + " holds a line break or NUL");
        }
        for (std::string_view reserved : transportHeaders) {
            if (headerNameEquals(field.name, reserved)) {
                throw TransportError::invalidRequest("header " + field.name + " is set by the transport");
            }
        }
        // "Name:" alone would tell curl to drop the header; "Name;" sends it empty.
        append(field.value.empty() ? field.name + ";" : field.name + ": " + field.value);
    }
    // curl would put a form type on every body, and hold large bodies back
    // for up to a second waiting for "100 Continue".
    if (!headers.contains("Content-Type")) append("Content-Type:");
    if (!headers.contains("Expect")) append("Expect:");
    return list.release();
}

// Leaves the thread's store empty: a second reader alive at the same time starts without storage.
ResponseHeaderReader::ResponseHeaderReader() : lines_(std::move(keptMemory.lines)) {}

ResponseHeaderReader::~ResponseHeaderReader() {
    // Kept empty, with its storage, unless a reader before kept more.
    lines_.clear();
    if (lines_.capacity() <= keptMemory.lines.capacity()) return;
    std::swap(lines_, keptMemory.lines);
    // The limit covers lines and join table together; past it both are given up.
    if (keptMemory.bytes() > mostKeptBytes) keptMemory = {};
}

void ResponseHeaderReader::addLine(std::string_view line) {
    // Counted before the line ending is cut and before a line can be ignored, so useless lines use
    // up the limit too.
    bytes_ += line.size();
    if (bytes_ > maxBytes) throw TransportError::headersTooLarge(maxBytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        std::string_view more = trimmedBlanks(line);
        if (lines_.empty() || more.empty()) return;
        // A folded line extends the last field: "A: 1" followed by "  2" gives the value "1 2".
        std::string& value = lines_.back().value;
        if (!value.empty()) value += ' ';
        value += more;
        return;
    }
    auto colon = line.find(':');
    // Also drops the blank line that ends a head, by now empty.
    if (colon == std::string_view::npos || colon == 0) return;
    lines_.push_back({std::string(line.substr(0, colon)), std::string(trimmedBlanks(line.substr(colon + 1)))});
}

std::optional<std::string> ResponseHeaderReader::value(std::string_view name) const {
    std::optional<std::string> joined;
    for (const auto& line : lines_) {
        if (!headerNameEquals(line.name, name)) continue;
        if (joined) {
            *joined += ", ";
            *joined += line.value;
        } else {
            joined = line.value;
        }
    }
    return joined;
}

HTTPHeaders ResponseHeaderReader::headers() && {
    HTTPHeaders joined = HTTPHeaders::joining(lines_, keptMemory.table);
    // joining() may have grown the table; it is dropped here if the thread would otherwise keep
    // too much.
    if (keptMemory.bytes() > mostKeptBytes) keptMemory.table = {};
    return joined;
}

}  // namespace ruvel
