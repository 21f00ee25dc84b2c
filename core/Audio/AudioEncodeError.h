#pragma once
// The error of the Opus encoder: "audio file: ..." for the file it writes,
// "audio encoder: ..." for encoding and resampling. A file error keeps the
// system error beneath it.

#include <memory>
#include <string>

#include "Base/Error.h"

namespace ruvel {

class AudioEncodeError : public ErrorOf<AudioEncodeError> {
public:
    enum class Kind { file, encoder };

    static AudioEncodeError file(std::string text, std::shared_ptr<const Error> underlying = nullptr) {
        return {Kind::file, std::move(text), std::move(underlying)};
    }
    static AudioEncodeError encoder(std::string text) { return {Kind::encoder, std::move(text), nullptr}; }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    std::shared_ptr<const Error> underlying() const override { return underlying_; }

    bool operator==(const AudioEncodeError& other) const { return kind_ == other.kind_ && text_ == other.text_; }

private:
    AudioEncodeError(Kind kind, std::string text, std::shared_ptr<const Error> underlying)
        : ErrorOf((kind == Kind::file ? "audio file: " : "audio encoder: ") + text),
          kind_(kind),
          text_(std::move(text)),
          underlying_(std::move(underlying)) {}

    Kind kind_;
    std::string text_;
    std::shared_ptr<const Error> underlying_;
};

}  // namespace ruvel
