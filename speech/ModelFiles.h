#pragma once
// The model files handed to sherpa-onnx. That library ends the whole process
// on a model that lacks its metadata, so a file is only handed over once its
// SHA-256 equals the one the file list recorded from the hub; anything else
// fails with SpeechError::cannotLoad.

#include <string>
#include <string_view>

#include "Speech/SpeechModelFolder.h"

namespace ruvel::speech {

// The file's full path, after the check.
std::string verifiedModelFile(const SpeechModelFolder& folder, const SpeechModelLayout& layout,
                              std::string_view relative);

}  // namespace ruvel::speech
