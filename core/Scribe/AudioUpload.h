#pragma once
// How an audio file is named and typed in a speech-to-text upload: the
// extension the service sees and its content type. Shared by every hosted
// engine; pure, nothing fails.

#include <filesystem>
#include <string>
#include <string_view>

namespace ruvel {

// The file's extension in lower case when it has 1 to 5 characters, each an
// ASCII letter or digit; "bin" otherwise.
std::string uploadExtension(const std::filesystem::path& file);

// The content type of a lower-case extension: "audio/ogg" for ogg and opus,
// "audio/mpeg", "audio/mp4", "audio/wav", "audio/flac" for mp3, m4a, wav and
// flac; "application/octet-stream" for anything else.
std::string_view mimeType(std::string_view extension);

}  // namespace ruvel
