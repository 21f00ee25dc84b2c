/*
 * Builds a url-encoded form body by escaping each name and value byte by byte and joining them
 * with "=" and "&". Those two characters are themselves escaped inside names and values, so they
 * stay unambiguous as separators.
 */
#include "HTTP/FormField.h"

#include <string_view>

namespace ruvel {

namespace {

bool keptAsIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

void appendEncoded(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // Read as unsigned, since a negative char would index outside hex. The UTF-8 bytes C3 A9 give
    // "%C3%A9".
    for (unsigned char c : text) {
        if (keptAsIs(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
}

}  // namespace

std::string FormField::urlEncoded(const std::vector<FormField>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out.push_back('&');
        appendEncoded(out, fields[i].name);
        out.push_back('=');
        appendEncoded(out, fields[i].value);
    }
    return out;
}

}  // namespace ruvel
