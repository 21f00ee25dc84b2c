#pragma once
// The engine's decoding options on whisper.cpp's parameters: the one place
// that maps them. `shouldStop` must outlive every use of the parameters.

#include <whisper.h>

#include <functional>

#include "speech/Recognition.h"

namespace ruvel::speech {

whisper_full_params whisperParams(const DecodingOptions& options, const std::function<bool()>& shouldStop);

}  // namespace ruvel::speech
