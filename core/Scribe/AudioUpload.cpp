/*
 * Turns a path into the two labels an upload carries. uploadExtension reduces the path to a short
 * lower-case extension, and mimeType looks such an extension up in a fixed table by exact
 * comparison, so it depends on the lowering having been done first.
 */
#include "Scribe/AudioUpload.h"

#include <algorithm>
#include <array>
#include <utility>

namespace ruvel {

namespace {

bool isASCIIAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

constexpr std::array mimeTypes{
    std::pair{std::string_view("ogg"), std::string_view("audio/ogg")},
    std::pair{std::string_view("opus"), std::string_view("audio/ogg")},
    std::pair{std::string_view("mp3"), std::string_view("audio/mpeg")},
    std::pair{std::string_view("m4a"), std::string_view("audio/mp4")},
    std::pair{std::string_view("wav"), std::string_view("audio/wav")},
    std::pair{std::string_view("flac"), std::string_view("audio/flac")},
};

}  // namespace

std::string uploadExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);  // the dot
    // The dot is already gone here, so "Talk.FLAC" ends as "flac", while "notes" (no extension)
    // and "a.m_4" (underscore) become "bin", which mimeType finds in no row and types as
    // application/octet-stream.
    if (extension.empty() || extension.size() > 5 ||
        !std::all_of(extension.begin(), extension.end(), isASCIIAlphanumeric)) {
        return "bin";
    }
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

std::string_view mimeType(std::string_view extension) {
    for (const auto& [known, type] : mimeTypes) {
        if (known == extension) return type;
    }
    return "application/octet-stream";
}

}  // namespace ruvel
