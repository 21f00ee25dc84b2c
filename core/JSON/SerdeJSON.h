#pragma once
// The one writer of every stored JSON file, and the matching reader.
//
//     std::string bytes = json::SerdeJSON::encodePretty(manifest, true);
//     Atomic::write(bytes, path);
//     Manifest back = json::SerdeJSON::decode<Manifest>(bytes);
//
// Encoding fails only with an error thrown by a type's own encode(); nothing
// partial is returned. Decoding fails with DecodingError (DecodingError.h).

#include <string>
#include <string_view>
#include <utility>

#include "JSON/In.h"
#include "JSON/JSONValue.h"
#include "JSON/ObjectWriter.h"

namespace ruvel::json {

struct SerdeJSON {
    // The resolved tree of any encodable value (ObjectWriter.h), strings as printed.
    template <class T>
    static JSONValue encodeValue(const T& value) {
        return JSONValue::readCompact(encodeCompact(value));
    }

    // The pretty layout, ending in one line feed when `trailingNewline`.
    template <class T>
    static std::string encodePretty(const T& value, bool trailingNewline) {
        std::string text = print(value, true);
        if (trailingNewline) text.push_back('\n');
        return text;
    }

    // The compact layout, never with a trailing line feed.
    template <class T>
    static std::string encodeCompact(const T& value) {
        return print(value, false);
    }

    // Parses `bytes` (any argument of In::parse) and reads a T from the document's root.
    template <class T, class Bytes>
    static T decode(Bytes&& bytes) {
        return In::parse(std::forward<Bytes>(bytes)).template decode<T>();
    }

private:
    template <class T>
    static std::string print(const T& value, bool pretty) {
        detail::Output out{pretty, {}, {}, {}};
        ValueWriter root(out, 0);
        root.encode(value);
        root.finish();
        return std::move(out.text);
    }
};

}  // namespace ruvel::json
