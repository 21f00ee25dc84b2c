/*
 * Holds a request body as a variant with one alternative per kind, built through the static
 * factories, which move their arguments in. Files are named by path alone, so building or
 * comparing a body never opens them. Code that sends the body or picks its Content-Type visits the
 * variant.
 */
#pragma once
// The body of a request: none, bytes from memory, a url-encoded form, a local
// file, or a multipart form. Plain values; nothing here does input or output.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "HTTP/FormField.h"
#include "HTTP/MultipartForm.h"

namespace ruvel {

struct HTTPBody {
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Data {
        std::string bytes;
        // When absent, outgoingHeaders adds no Content-Type of its own for this body.
        std::optional<std::string> contentType;
        bool operator==(const Data&) const = default;
    };
    struct Form {
        std::vector<FormField> fields;
        bool operator==(const Form&) const = default;
    };
    struct File {
        std::filesystem::path path;
        std::optional<std::string> contentType;
        // Compares path and type, so two equal bodies may still send different bytes if the file
        // changes in between.
        bool operator==(const File&) const = default;
    };
    struct Multipart {
        MultipartForm form;
        bool operator==(const Multipart&) const = default;
    };

    static HTTPBody none() { return {}; }
    static HTTPBody data(std::string bytes, std::optional<std::string> contentType = std::nullopt) {
        return {Data{std::move(bytes), std::move(contentType)}};
    }
    static HTTPBody form(std::vector<FormField> fields) { return {Form{std::move(fields)}}; }
    static HTTPBody file(std::filesystem::path path, std::optional<std::string> contentType = std::nullopt) {
        return {File{std::move(path), std::move(contentType)}};
    }
    static HTTPBody multipart(MultipartForm form) { return {Multipart{std::move(form)}}; }

    bool operator==(const HTTPBody&) const = default;

    // None comes first so that a default-made body is empty, which none() relies on. A new
    // alternative also needs a branch in outgoingHeaders, which would otherwise compile and set no
    // Content-Type for it.
    std::variant<None, Data, Form, File, Multipart> value;
};

}  // namespace ruvel
