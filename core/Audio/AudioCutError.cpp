#include "Audio/AudioCutError.h"

namespace ruvel {

std::string AudioCutError::description() const {
    switch (kind_) {
    case Kind::unsupported: return "cannot cut the audio: " + text_;
    case Kind::empty: return "cannot cut the audio: the ranges cover nothing";
    }
    return "cannot cut the audio: " + text_;
}

}  // namespace ruvel
