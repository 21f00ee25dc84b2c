/*
 * Puts a prefix naming the failing side before the stored text.
 */
#include "Audio/AudioEncodeError.h"

namespace ruvel {

std::string AudioEncodeError::description() const {
    return (kind_ == Kind::file ? "audio file: " : "audio encoder: ") + text_;
}

}  // namespace ruvel
