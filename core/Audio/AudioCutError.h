#pragma once
// The error of all audio container code: a file that cannot be read as the
// container it claims to be, or a cut that selects nothing.

#include <string>

#include "Base/Error.h"

namespace ruvel {

class AudioCutError : public ErrorOf<AudioCutError> {
public:
    enum class Kind { unsupported, empty };

    static AudioCutError unsupported(std::string text) { return {Kind::unsupported, std::move(text)}; }
    static AudioCutError empty() { return {Kind::empty, {}}; }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    bool operator==(const AudioCutError& other) const { return kind_ == other.kind_ && text_ == other.text_; }

private:
    AudioCutError(Kind kind, std::string text) : ErrorOf(describe(kind, text)), kind_(kind), text_(std::move(text)) {}
    static std::string describe(Kind kind, const std::string& text);

    Kind kind_;
    std::string text_;
};

}  // namespace ruvel
