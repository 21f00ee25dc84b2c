/*
 * Takes a recorded multipart body apart by walking from one delimiter to the next and handing the
 * bytes between them to readPart(). It is strict: a wrong content type, a missing delimiter or a
 * part without a blank line after its headers gives an empty list, not the parts read so far.
 */
#include "Support/FormParts.h"

namespace ruvel::test {

namespace {

// The quoted value of `attribute` in a Content-Disposition line.
std::optional<std::string> dispositionValue(std::string_view line, std::string_view attribute) {
    // The leading "; " keeps a search for name=" from matching inside filename=".
    std::string key = "; " + std::string(attribute) + "=\"";
    auto at = line.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    at += key.size();
    auto end = line.find('"', at);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(line.substr(at, end - at));
}

std::optional<FormPart> readPart(std::string_view part) {
    auto headEnd = part.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) return std::nullopt;
    FormPart parsed;
    parsed.value = std::string(part.substr(headEnd + 4));
    std::string_view head = part.substr(0, headEnd);
    while (!head.empty()) {
        auto end = head.find("\r\n");
        std::string_view line = head.substr(0, end);
        if (line.starts_with("Content-Disposition: form-data")) {
            parsed.name = dispositionValue(line, "name").value_or("");
            parsed.filename = dispositionValue(line, "filename");
        } else if (line.starts_with("Content-Type: ")) {
            parsed.contentType = std::string(line.substr(14));
        }
        // The last header line has no line break of its own, as the head was cut before the blank
        // line.
        head = end == std::string_view::npos ? std::string_view{} : head.substr(end + 2);
    }
    return parsed;
}

}  // namespace

std::vector<FormPart> formParts(const RecordedRequest& request) {
    const std::string contentType = request.headers.value("Content-Type").value_or("");
    const std::string_view marker = "multipart/form-data; boundary=";
    if (!contentType.starts_with(marker)) return {};
    const std::string delimiter = "--" + contentType.substr(marker.size());
    std::string_view body = request.body;
    if (!body.starts_with(delimiter + "\r\n")) return {};
    std::vector<FormPart> parts;
    std::size_t at = delimiter.size() + 2;
    for (;;) {
        // The line break before a delimiter belongs to the delimiter, so it does not end up in the
        // part's value. Line breaks inside the value stay.
        auto next = body.find("\r\n" + delimiter, at);
        if (next == std::string_view::npos) return {};
        auto part = readPart(body.substr(at, next - at));
        if (!part) return {};
        parts.push_back(std::move(*part));
        at = next + 2 + delimiter.size();
        // Right after a delimiter comes either "--" and a line break, which must end the body, or
        // a line break alone, after which the next part begins.
        if (body.substr(at) == "--\r\n") return parts;
        if (body.substr(at, 2) != "\r\n") return {};
        at += 2;
    }
}

}  // namespace ruvel::test
